#include "cpu/terminal.h"

#include "host/descriptor.h"
#include "machine/errors.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <string>

namespace cpu {

namespace {

constexpr int KeptSignals[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr uint8_t EscapeByte = 0x1B;
// Escape followed by more within this time is one key.
constexpr int SequenceMilliseconds = 30;

// Extended keys of the PC keyboard (their second code, the scan code) for the escape sequences
// that terminals send for the cursor and function keys.
uint8_t scanCodeOf(const std::string& sequence) {
    struct Entry {
        const char* sequence;
        uint8_t scanCode;
    };
    static constexpr Entry Table[] = {{"[A", 72},  {"[B", 80},  {"[C", 77},  {"[D", 75},  {"[H", 71},
                                      {"[F", 79},  {"[1~", 71}, {"[4~", 79}, {"[2~", 82}, {"[3~", 83},
                                      {"[5~", 73}, {"[6~", 81}, {"OP", 59},  {"OQ", 60},  {"OR", 61},
                                      {"OS", 62},  {"OA", 72},  {"OB", 80},  {"OC", 77},  {"OD", 75}};
    for (const Entry& entry : Table)
        if (sequence == entry.sequence) return entry.scanCode;
    return 0;
}

// One byte from standard input; nothing at its end or on an error.
std::optional<uint8_t> readByte() {
    uint8_t byte = 0;
    const host::Result<size_t> got = host::readSome(STDIN_FILENO, &byte, 1);
    if (!got || *got != 1) return std::nullopt;
    return byte;
}

std::optional<machine::Keystroke> readKeystroke() {
    const std::optional<uint8_t> first = readByte();
    if (!first) return std::nullopt;
    std::string sequence;
    struct pollfd waiting {
        STDIN_FILENO, POLLIN, 0
    };
    while (*first == EscapeByte && sequence.size() < 8 && ::poll(&waiting, 1, SequenceMilliseconds) == 1) {
        const std::optional<uint8_t> next = readByte();
        if (!next) break;
        sequence += char(*next);
        if (sequence.size() >= 2 && ((*next >= 'A' && *next <= 'Z') || *next == '~')) break;
    }
    if (sequence.empty()) return machine::Keystroke{*first, std::nullopt};
    return machine::Keystroke{0, scanCodeOf(sequence)};
}

// What the signal handlers put back: set once, before they are installed.
struct termios savedSettings;
volatile sig_atomic_t settingsSaved = 0;

bool sameSettings(const struct termios& one, const struct termios& other) {
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
           one.c_lflag == other.c_lflag && std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0 &&
           ::cfgetispeed(&one) == ::cfgetispeed(&other) && ::cfgetospeed(&one) == ::cfgetospeed(&other);
}

// Async-signal-safe: a signal handler calls it.
void putBackSettings() {
    if (!settingsSaved) return;
    struct termios now {};
    if (::tcgetattr(STDIN_FILENO, &now) == 0 && sameSettings(now, savedSettings)) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

void putBackAndEnd(int signalNumber) {
    putBackSettings();
    ::signal(signalNumber, SIG_DFL);
    // Delivered, with its default action, when the handler returns.
    ::raise(signalNumber);
}

}  // namespace

std::optional<machine::Keystroke> TerminalKeyboard::readKey() {
    struct termios original {};
    if (::tcgetattr(STDIN_FILENO, &original) != 0) return std::nullopt;
    struct termios raw = original;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed ahead: it is read like a key typed after the prompt.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const std::optional<machine::Keystroke> key = readKeystroke();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
    if (key && !key->scanCode && key->character == HostKey)
        throw machine::Interrupted(std::string("stopped by the host key ") + HostKeyName);
    return key;
}

TerminalKeeper::TerminalKeeper() {
    if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
    settingsSaved = 1;
    saved_ = true;
    struct sigaction action {};
    action.sa_handler = putBackAndEnd;
    // Nothing interrupts the handler: it ends the process.
    sigfillset(&action.sa_mask);
    for (size_t index = 0; index < std::size(KeptSignals); ++index) {
        // A signal that is ignored (a run under nohup, say) stays ignored.
        ::sigaction(KeptSignals[index], nullptr, &previous_[index]);
        if (previous_[index].sa_handler != SIG_IGN) ::sigaction(KeptSignals[index], &action, nullptr);
    }
}

TerminalKeeper::~TerminalKeeper() {
    if (!saved_) return;
    for (size_t index = 0; index < std::size(KeptSignals); ++index)
        ::sigaction(KeptSignals[index], &previous_[index], nullptr);
    restore();
    settingsSaved = 0;
}

void TerminalKeeper::restore() const {
    if (saved_) putBackSettings();
}

}  // namespace cpu
