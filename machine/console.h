// The console: what the program writes to standard output, and the keys it reads.
//
// Keys come from the options' script or, without one, from a keyboard that the front door hands
// in (the CPU front door's is the host terminal, cpu/terminal.h); the model itself never touches
// the host's terminal.
#pragma once

#include "machine/options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace machine {

// Code page 437 as UTF-8, for a terminal. BEL, backspace, tab, LF and CR pass as the control
// characters they are (as the DOS console treats them); every other byte shows its glyph, so a
// program cannot send escape sequences to the host's terminal.
std::string codePage437ToUtf8(const std::string& bytes);

// One key as a keyboard gives it: a character, or an extended key (a cursor or function key)
// with its scan code.
struct Keystroke {
    uint8_t character = 0;
    std::optional<uint8_t> scanCode;  // set for an extended key, which DOS gives as 0, then this
};

// Where the keys come from when no script types them.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Waits for the next key; nothing when the input has ended.
    virtual std::optional<Keystroke> readKey() = 0;
};

class Console {
public:
    // `keyboard` (may be null: no keys but the script) must outlive the console.
    explicit Console(const Options& options, Keyboard* keyboard = nullptr);

    // The output that stays in memory for the run's outcome: its first KeptOutputBytes.
    static constexpr size_t KeptOutputBytes = size_t{1024} * 1024;

    // Standard output: shown on the host's standard output if wanted, and kept byte for byte
    // up to KeptOutputBytes.
    void write(const std::string& bytes);
    const std::string& output() const { return output_; }
    // Everything written, kept or not.
    uint64_t outputBytes() const { return outputBytes_; }

    // One key code, or nothing when no key can come (the scripted keys are used up, the
    // keyboard's input has ended, or there is neither a script nor a keyboard).
    std::optional<uint8_t> readKey();
    // Why readKey() gave nothing.
    std::string noKeyReason() const;

private:
    bool translate_ = false;
    bool echo_ = true;
    std::string output_;
    uint64_t outputBytes_ = 0;
    std::optional<std::string> script_;
    size_t nextKey_ = 0;
    Keyboard* keyboard_ = nullptr;
    std::optional<uint8_t> pending_;  // the second code of an extended key
};

}  // namespace machine
