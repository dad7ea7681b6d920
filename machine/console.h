// The console: what the program writes to standard output, and the keys it reads.
#pragma once

#include "machine/options.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace machine {

// Code page 437 as UTF-8, for a terminal. BEL, backspace, tab, LF and CR pass as the control
// characters they are (as the DOS console treats them); every other byte shows its glyph, so a
// program cannot send escape sequences to the host's terminal.
std::string codePage437ToUtf8(const std::string& bytes);

class Console {
public:
    explicit Console(const Options& options);

    // The output that stays in memory for the run's outcome: its first KeptOutputBytes.
    static constexpr size_t KeptOutputBytes = 1024 * 1024;

    // Standard output: shown on the host's standard output if wanted, and kept byte for byte
    // up to KeptOutputBytes.
    void write(const std::string& bytes);
    const std::string& output() const { return output_; }
    // Everything written, kept or not.
    uint64_t outputBytes() const { return outputBytes_; }

    // One key code, or nothing when no key can come (the scripted keys are used up, or there is
    // neither a script nor a terminal on standard input).
    std::optional<uint8_t> readKey();
    // Why readKey() gave nothing.
    std::string noKeyReason() const;

private:
    std::optional<uint8_t> readTerminalKey();

    bool translate_ = false;
    bool echo_ = true;
    std::string output_;
    uint64_t outputBytes_ = 0;
    std::optional<std::string> script_;
    size_t nextKey_ = 0;
    bool terminalInput_ = false;
    std::deque<uint8_t> pending_;  // the second code of an extended key
};

} // namespace machine
