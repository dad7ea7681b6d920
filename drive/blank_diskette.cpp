#include "drive/blank_diskette.h"

#include "drive/target.h"
#include "drive/transfer.h"
#include "fat/records.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <time.h>

#include <cstring>

namespace drive {

const char NotBootableLine[] = "Deze diskette start geen PC; druk op een toets.\r\n";

namespace {

constexpr uint8_t FormatFillByte = 0xF6;
// The boot code follows the extended parameter block of DOS 4.0: at byte 62 (3Eh).
constexpr uint16_t BootCodeOffset = 62;
static_assert(sizeof(fat::BootSector) - sizeof(fat::BootSector::bootCode) - 2 == BootCodeOffset, "boot code at 3Eh");
constexpr uint16_t BootLoadAddress = 0x7C00;

// The boot code, at 7C3Eh: prints the line at MessageAt with INT 10h (teletype), waits for a key
// (INT 16h) and lets the BIOS boot the next device (INT 19h).
//   cli; xor ax,ax; mov ds,ax; mov ss,ax; mov sp,7C00h; sti; cld; mov si,MESSAGE
//   next: lodsb; test al,al; jz done; mov ah,0Eh; mov bx,0007h; int 10h; jmp next
//   done: xor ax,ax; int 16h; int 19h
constexpr uint8_t BootCode[] = {
    0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0xFC, 0xBE, 0x00, 0x00,  // mov si, MESSAGE (filled in)
    0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2, 0x31, 0xC0,
    0xCD, 0x16, 0xCD, 0x19,
};
constexpr size_t MessageOperand = 13;  // the offset of MESSAGE's address in BootCode
constexpr uint16_t MessageAt = BootCodeOffset + sizeof BootCode;
static_assert(MessageAt + sizeof NotBootableLine <= BootCodeOffset + sizeof(fat::BootSector::bootCode),
              "the line fits in the boot sector");

void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

}  // namespace

std::vector<uint8_t> blankSystemArea(const format::DiskFormat& format, uint32_t volumeSerial) {
    const format::DisketteLayout& layout = selffile::layoutOf(format);
    const uint32_t rootSectors =
        (uint32_t(layout.rootEntries) * fat::DirectoryEntryBytes + format::SectorBytes - 1) / format::SectorBytes;
    const uint32_t sectors = format::ReservedSectors + format::FatCount * layout.fatSectors + rootSectors;
    std::vector<uint8_t> area(size_t{sectors} * format::SectorBytes, 0);

    fat::BootSector boot{};
    boot.jump[0] = 0xEB;
    boot.jump[1] = uint8_t(BootCodeOffset - 2);
    boot.jump[2] = 0x90;
    std::memcpy(boot.oemName, "MERVOK  ", sizeof boot.oemName);
    boot.bytesPerSector = format::SectorBytes;
    boot.sectorsPerCluster = layout.sectorsPerCluster;
    boot.reservedSectors = format::ReservedSectors;
    boot.fatCount = format::FatCount;
    boot.rootEntries = layout.rootEntries;
    boot.totalSectors16 = format.sectorCount;
    boot.media = layout.media;
    boot.sectorsPerFat = layout.fatSectors;
    boot.sectorsPerTrack = layout.sectorsPerTrack;
    boot.heads = layout.heads;
    boot.driveNumber = 0;
    boot.extendedSignature = fat::ExtendedBootSignature;
    boot.volumeSerial = volumeSerial;
    std::memcpy(boot.volumeLabel, "NO NAME    ", sizeof boot.volumeLabel);
    std::memcpy(boot.fileSystemType, "FAT12   ", sizeof boot.fileSystemType);
    std::memcpy(boot.bootCode, BootCode, sizeof BootCode);
    put16(boot.bootCode + MessageOperand, BootLoadAddress + MessageAt);
    std::memcpy(boot.bootCode + (MessageAt - BootCodeOffset), NotBootableLine, sizeof NotBootableLine);
    boot.signature = fat::BootSignature;
    std::memcpy(area.data(), &boot, sizeof boot);

    // Each FAT begins with the media byte and two entries that mark no cluster.
    for (uint32_t copy = 0; copy < format::FatCount; ++copy) {
        uint8_t* fat = area.data() + (format::ReservedSectors + copy * layout.fatSectors) * size_t{format::SectorBytes};
        fat[0] = layout.media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    return area;
}

std::vector<uint8_t> blankDisketteImage(const format::DiskFormat& format, uint32_t volumeSerial) {
    std::vector<uint8_t> image = blankSystemArea(format, volumeSerial);
    image.resize(format.imageBytes, FormatFillByte);
    return image;
}

uint32_t newVolumeSerial() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint32_t(now.tv_sec) * 2654435761u ^ uint32_t(now.tv_nsec);
}

}  // namespace drive

namespace drive {

host::Status putBlankFileSystem(const Target& target, const format::DiskFormat& format, uint32_t volumeSerial) {
    const std::vector<uint8_t> area = blankSystemArea(format, volumeSerial);
    const int descriptor = target.descriptor().get();
    // What the buffers hold of the diskette from before a format is no longer on it.
    if (target.isBlockDevice()) ::ioctl(descriptor, BLKFLSBUF, 0);
    for (size_t offset = 0; offset < area.size(); offset += format::SectorBytes) {
        const host::Status written =
            target.descriptor().writeAllAt(area.data() + offset, format::SectorBytes, static_cast<off_t>(offset));
        if (!written) {
            return written.error().within("cannot write the file system's " +
                                          sectorName(format, uint32_t(offset / format::SectorBytes)) + " to " +
                                          host::quoted(target.path()));
        }
    }
    if (::fsync(descriptor) != 0) return host::systemFailure("cannot flush " + host::quoted(target.path()));
    if (target.isBlockDevice()) ::ioctl(descriptor, BLKFLSBUF, 0);
    std::vector<uint8_t> found(area.size());
    const host::Status read = target.descriptor().readAllAt(found.data(), found.size(), 0);
    if (!read) return read.error().within("cannot read back the file system of " + host::quoted(target.path()));
    const std::vector<uint32_t> differing = differingSectors(area, found);
    if (!differing.empty()) {
        return host::failure("the file system of " + host::quoted(target.path()) + " reads back different in " +
                             sectorListText(format, differing));
    }
    return {};
}

std::string volumeSerialText(uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", unsigned(serial >> 16), unsigned(serial & 0xFFFF));
    return text;
}

}  // namespace drive
