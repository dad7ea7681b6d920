// A diskette drive as the source of `mervok pack` and `mervok inspect`: the whole block device
// read once, past the page cache, after the checks that make the bytes worth having. Everything
// these commands need of a drive goes through this one header, so that a new reader or a new
// in-use check in drive/ changes only source_device.cpp.
#pragma once

#include "cli/subcommand.h"
#include "format/self_file.h"
#include "host/input_file.h"
#include "host/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct DeviceImage {
    const format::DiskFormat* format = nullptr;
    std::vector<uint8_t> bytes;     // format->imageBytes of them
    host::FileIdentity identity{};  // of the device node, so that no output replaces it
    std::string route;  // how the read got past the page cache: "from the diskette itself, past every cache"
    std::string path;
    std::vector<uint32_t> unreadable;    // sectors that stayed unreadable: zeros in `bytes`
    std::string unreadableText() const;  // "'/dev/sda' has unreadable sectors: sector 2000 (...)"
};

// Whether `path` names a block device (through symbolic links).
[[nodiscard]] bool namesBlockDevice(const std::string& path);

// Reads the whole block device `path`. Refused, with the reason in one sentence, when it is not
// a block device, is not exactly the size of one of the three diskette images, or holds a file
// system mounted read-write (whose bytes may change while they are read; a read-only mount is
// fine). A chunk that cannot be read is read sector by sector; the sectors that stay unreadable
// are zeros in the bytes and listed. Ctrl+C, SIGTERM or SIGHUP stops the read: the error's
// systemError is then EINTR (and InterruptionGuard says which signal it was).
[[nodiscard]] host::Result<DeviceImage> readDiskDevice(const std::string& path);

constexpr int DeviceReadInterrupted = StoppedByCtrlC;

}  // namespace cli
