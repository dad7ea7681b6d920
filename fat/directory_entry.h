// One 32-byte entry of a FAT directory, and its attribute bits.
#pragma once

#include "fat/boot_sector.h"

#include <cstdint>

namespace fat {

struct [[gnu::packed]] DirectoryEntry {
    char name[8];       // blank-padded; a first byte of E5h marks a deleted entry, 00h the end
    char extension[3];  // blank-padded
    uint8_t attributes;
    uint8_t reserved[10];
    uint16_t time;  // hours 15-11, minutes 10-5, seconds / 2 in 4-0
    uint16_t date;  // years since 1980 in 15-9, month 8-5, day 4-0
    uint16_t firstCluster;
    uint32_t size;
};
static_assert(sizeof(DirectoryEntry) == DirectoryEntryBytes, "a directory entry is 32 bytes");

enum Attribute : uint8_t {
    AttributeReadOnly = 0x01,
    AttributeHidden = 0x02,
    AttributeSystem = 0x04,
    AttributeVolumeLabel = 0x08,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeLongName = 0x0F,  // the four low bits together mark a long-name fragment
};

} // namespace fat
