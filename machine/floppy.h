// Drives A: and B:: diskette image files, their boot sector as DOS reads it, and sector writes.
#pragma once

#include "fat/boot_sector.h"
#include "format/self_file.h"
#include "host/descriptor.h"
#include "machine/dos_errors.h"

#include <cstdint>
#include <string>

namespace machine {

// What 21h/36h Get Disk Free Space reports.
struct DiskSpace {
    uint16_t sectorsPerCluster = 0xFFFF;  // FFFFh: no usable drive
    uint16_t freeClusters = 0;
    uint16_t bytesPerSector = 0;
    uint16_t totalClusters = 0;

    bool valid() const { return sectorsPerCluster != 0xFFFF; }
};

// The layout of a FAT volume as its boot sector gives it; unusable when a field is out of range or
// the boot sector, FATs and root directory would reach beyond `imageBytes`, the image's size.
DiskSpace layoutFromBootSector(const fat::BootSector& boot, uint64_t imageBytes);

// Whether the diskette in a drive may be written.
enum class DiskAccess : uint8_t {
    ReadWrite,
    WriteProtected
};

class FloppyDrive {
public:
    static constexpr uint32_t SectorBytes = format::SectorBytes;

    FloppyDrive() = default;
    // Opens an image file of a carried format's size; throws ConfigurationError for anything else.
    // A write-protected drive answers every write with `protectedStatus`.
    FloppyDrive(const std::string& imagePath, DiskAccess access,
                uint16_t protectedStatus = disk_status::WriteProtected);

    bool present() const { return image_.valid(); }
    // The open image file, for the host's checks of what else uses it.
    int descriptor() const { return image_.get(); }
    bool writeProtected() const { return writeProtected_; }
    uint32_t sectors() const { return sectors_; }

    // From the boot sector and the first FAT of the image as it is now.
    DiskSpace diskSpace() const;

    // Writes `count` sectors from `source`, starting at `first`, into the image in place. Returns
    // 0 or the INT 26h status. A call refused before the write (no diskette, write protection,
    // sectors beyond the end) writes nothing; a write that the host fails part-way (a full or
    // failing disk under the image) may have written the first part of its sectors, as a real
    // drive may, and reports a general failure.
    uint16_t write(uint16_t first, uint16_t count, const uint8_t* source);

    // The bytes that diskSpace() and write() have read and written of the image so far.
    uint64_t workBytes() const { return workBytes_; }

private:
    host::Descriptor image_;
    bool writeProtected_ = false;
    uint16_t protectedStatus_ = disk_status::WriteProtected;
    uint32_t sectors_ = 0;
    mutable uint64_t workBytes_ = 0;
};

}  // namespace machine
