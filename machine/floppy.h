// Drives A: and B:: diskette image files, their boot sector as DOS reads it, and sector writes.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// The start of a FAT boot sector: the jump, the maker's name and the BIOS parameter block.
struct [[gnu::packed]] BootSector {
    uint8_t jump[3];
    char oemName[8];
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors;       // 0: the 32-bit count below holds it
    uint8_t mediaDescriptor;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint32_t largeTotalSectors;
};
static_assert(sizeof(BootSector) == 36, "the BIOS parameter block ends at byte 36");

// What 21h/36h Get Disk Free Space reports.
struct DiskSpace {
    uint16_t sectorsPerCluster = 0xFFFF;  // FFFFh: no usable drive
    uint16_t freeClusters = 0;
    uint16_t bytesPerSector = 0;
    uint16_t totalClusters = 0;

    bool valid() const { return sectorsPerCluster != 0xFFFF; }
};

// The layout of a FAT volume as its boot sector gives it; unusable when a field is out of range.
DiskSpace layoutFromBootSector(const BootSector& boot);

class FloppyDrive {
public:
    static constexpr uint32_t SectorBytes = 512;

    FloppyDrive() = default;
    // Opens an image of 360 KB, 720 KB or 1.44 MB; throws ConfigurationError for anything else.
    FloppyDrive(const std::string& imagePath, bool writeProtected);
    ~FloppyDrive();
    FloppyDrive(FloppyDrive&& other) noexcept;
    FloppyDrive& operator=(FloppyDrive&& other) noexcept;

    bool present() const { return descriptor_ >= 0; }
    bool writeProtected() const { return writeProtected_; }
    uint32_t sectors() const { return sectors_; }

    // From the boot sector and the first FAT of the image as it is now.
    DiskSpace diskSpace() const;

    // Writes `count` sectors from `source`, starting at `first`, into the image in place. Returns
    // 0 or the INT 26h status; a failing call writes nothing.
    uint16_t write(uint16_t first, uint16_t count, const uint8_t* source);

private:
    int descriptor_ = -1;
    bool writeProtected_ = false;
    uint32_t sectors_ = 0;
};

} // namespace machine
