/*
 * Carries a program's output to the host and keys back to the program. Output is counted, kept up
 * to a limit and then echoed if wanted. Keys come from one source for the console's whole life,
 * chosen at construction.
 */
#include "machine/console.h"

#include "host/code_page_437.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace machine {

namespace {

bool passesAsControl(uint8_t byte) { return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13; }

}  // namespace

std::string codePage437ToUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char character : bytes) {
        const uint8_t byte = uint8_t(character);
        if (passesAsControl(byte)) text += character;
        else host::appendGlyph(text, byte);
    }
    return text;
}

// A script that is present but empty still shuts the keyboard out, so reading then ends at once
// instead of waiting for a person.
Console::Console(const Options& options, Keyboard* keyboard)
    : translate_(options.console == ConsoleMode::Utf8 ||
                 (options.console == ConsoleMode::Automatic && ::isatty(STDOUT_FILENO))),
      echo_(options.echoOutput), script_(options.keys), keyboard_(options.keys ? nullptr : keyboard) {}

void Console::write(const std::string& bytes) {
    outputBytes_ += bytes.size();
    // The test also keeps the subtraction from wrapping; a write that crosses the limit is cut to
    // the room left.
    if (output_.size() < KeptOutputBytes) output_.append(bytes, 0, KeptOutputBytes - output_.size());
    if (!echo_) return;
    const std::string shown = translate_ ? codePage437ToUtf8(bytes) : bytes;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
}

std::optional<uint8_t> Console::readKey() {
    // The held code must go out before any new key is fetched. The exchange clears it, so it is
    // given once.
    if (pending_) return std::exchange(pending_, std::nullopt);
    if (script_) {
        if (nextKey_ >= script_->size()) return std::nullopt;
        return uint8_t((*script_)[nextKey_++]);
    }
    if (!keyboard_) return std::nullopt;
    const std::optional<Keystroke> key = keyboard_->readKey();
    if (!key) return std::nullopt;
    if (!key->scanCode) return key->character;
    // An extended key takes two calls: scan code 48h is held here while this call returns 0, and
    // the next call returns 48h.
    pending_ = key->scanCode;
    return 0;
}

std::string Console::noKeyReason() const {
    if (script_) return "no key left to read: the " + std::to_string(script_->size()) + " key(s) of --keys are used up";
    if (keyboard_) return "no key to read: standard input has ended";
    return "no key to read: no --keys given and standard input is not a terminal";
}

}  // namespace machine
