// The host terminal on standard input, as the CPU front door uses it: the keyboard of the
// machine's child process, and the keeper in the parent that puts the terminal's settings back
// whatever ends the child.
#pragma once

#include "machine/console.h"

#include <signal.h>

#include <optional>

namespace cpu {

// The key that ends a run from the terminal while the program waits for a key, as terminal
// tools have one: no DOS program gets it, whatever keys it takes (Ctrl+C among them).
constexpr uint8_t HostKey = 0x1D;
constexpr char HostKeyName[] = "Ctrl+]";

// Keys typed on the terminal, each read in raw mode (no echo, no line editing, no signal keys)
// that lasts only while the machine waits for it. Escape alone is Esc; escape followed at once
// by more is a cursor or function key, given as an extended key with the PC keyboard's scan code.
// HostKey throws machine::Interrupted, once the terminal has its settings back.
class TerminalKeyboard final : public machine::Keyboard {
public:
    std::optional<machine::Keystroke> readKey() override;
};

// The terminal's settings from before a run, kept by the process that outlives the machine's
// child. Made before the child is forked: SIGHUP, SIGINT, SIGQUIT and SIGTERM (those not
// ignored), in this process and in the child, put the settings back before they end it.
// restore() puts them back after the child has ended, however it ended (a crash, SIGKILL in raw
// mode).
class TerminalKeeper {
public:
    // Does nothing when standard input is no terminal.
    TerminalKeeper();
    // Restores, and gives the four signals their earlier handling.
    ~TerminalKeeper();
    TerminalKeeper(const TerminalKeeper&) = delete;
    TerminalKeeper& operator=(const TerminalKeeper&) = delete;

    // Puts the saved settings back, if they have changed (a process that runs in the background
    // and changes nothing is not stopped for writing them).
    void restore() const;

private:
    bool saved_ = false;
    struct sigaction previous_[4] = {};
};

}  // namespace cpu
