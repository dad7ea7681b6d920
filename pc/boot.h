// Starting a PC from a diskette and watching its serial port COM1 until a report is complete:
// what arrives is shown as it arrives (decoded, see code_page_437.h), bounded in time and in
// size; at the end the screen can be kept as a picture and read as text.
#pragma once

#include "host/result.h"
#include "pc/diskette.h"
#include "pc/qemu.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc {

// A report that has sent this much without its end line is cut there.
constexpr size_t LargestReportBytes = size_t{64} * 1024;
// Headless, a PC whose screen and COM1 have not changed for this long waits for something that
// will not come (a diskette's own boot code that asks for a key, say): the boot ends there.
constexpr uint32_t StillSeconds = 5;
// The default bound of a whole report: this long for the start and every check but the memory
// test, and the memory test's time for the PC's memory below 4 GB.
constexpr uint32_t BaseSeconds = 30;
uint32_t defaultSeconds(uint64_t testedBytes);

struct BootRequest {
    std::string qemu;  // QEMU's binary
    Display display = Display::Headless;
    std::optional<uint32_t> seconds;          // headless: the bound of the whole report; none:
                                              // defaultSeconds for the memory the PC has
    std::string endLine;                      // the line (without CR LF) that completes the report
    bool picture = false;                     // keep the screen as a PNG picture at the end
    bool screenAlways = false;                // read the screen also after a complete report
    std::vector<std::string> machineOptions;  // QEMU options that make up the PC
};

enum class Ending : uint8_t {
    Complete,    // the end line arrived
    TimedOut,    // headless: not within the bound
    Cut,         // LargestReportBytes arrived without the end line
    QemuEnded,   // QEMU ended first: the PC restarted or switched off, QEMU failed, or the
                 // window was closed
    NotBooted,   // headless: the BIOS said on the screen that it cannot boot the diskette
    StoodStill,  // headless: before the report began, neither the screen nor COM1 changed for
                 // StillSeconds
};

struct BootOutcome {
    Ending ending = Ending::QemuEnded;
    uint32_t seconds = 0;                // headless: the bound that held
    int qemuStatus = 0;                  // QEMU's wait status, once it has ended
    std::string qemuMessages;            // the first 16 KiB of what QEMU itself wrote
    std::vector<std::string> screen;     // the text screen's rows without the empty ones at the
                                         // bottom; read when the report did not complete (or asked)
    std::vector<std::string> biosWords;  // NotBooted: the screen's rows after the BIOS's last
                                         // "Booting from ...", the empty ones left out
    std::string picture;                 // the PNG picture, when asked for and QEMU could make it
    std::string pictureError;            // why it was not made
};

// Where the decoded report goes as it arrives (standard output), and the command's own remarks
// on the way (standard error).
struct BootSinks {
    std::function<void(const std::string&)> report;
    std::function<void(const std::string&)> remark;
};

// Boots `diskette` and watches COM1. An error only when QEMU cannot be started.
host::Result<BootOutcome> boot(const Diskette& diskette, const BootRequest& request, const BootSinks& sinks);

// Follows the report, line by line, for its end line: fed every byte that arrives.
class EndLineWatch {
public:
    explicit EndLineWatch(std::string endLine) : endLine_(std::move(endLine)) {}
    // True when `byte` ends the end line: the line it ends (without CR before LF) is exactly
    // the end line.
    bool feed(uint8_t byte);

private:
    std::string endLine_;
    std::string line_;
    bool tooLong_ = false;
};

}  // namespace pc
