// Formatted diskette images made in memory, from the one table of how DOS formats each format.
//
// A test starts from the standard diskette of a format and changes fields of its boot sector
// for a diskette that describes another layout; the builder lays the image out as the boot
// sector says, in an image of the format's own size.
#pragma once

#include "fat/boot_sector.h"
#include "fat/records.h"
#include "format/self_file.h"
#include "tests/support/files.h"

#include <cstddef>
#include <cstdint>

namespace testsupport {

// The three formats' layouts by name, for tests that pick one. (Each file has its own copy of the
// table, so these refer to that file's copy.)
static constexpr const format::DisketteLayout& Layout360 = format::DisketteLayouts[format::Format360];
static constexpr const format::DisketteLayout& Layout720 = format::DisketteLayouts[format::Format720];
static constexpr const format::DisketteLayout& Layout144 = format::DisketteLayouts[format::Format144];

uint16_t sectorCountOf(const format::DisketteLayout& layout);
using format::imageBytesOf;

// What the formatter writes into the sectors it does not otherwise fill.
constexpr uint8_t FormatterFill = 0xF6;

// A diskette to build: the boot sector it gets and the size of its image file.
struct DisketteBlueprint {
    fat::BootSector boot;
    uint32_t imageBytes;
};

// The diskette DOS makes when it formats as `layout`: the parameter block, the extended block
// (serial number, no label, "FAT12"), the boot signature; an image of the format's size.
DisketteBlueprint standardDiskette(const format::DisketteLayout& layout);

// A blank diskette laid out as `blueprint.boot` says: the boot sector, two FATs whose first entry
// holds the media byte, an empty root directory, and `fill` in every byte behind them.
Bytes formattedDiskette(const DisketteBlueprint& blueprint, uint8_t fill = FormatterFill);
Bytes formattedDiskette(const format::DisketteLayout& layout, uint8_t fill = FormatterFill);

// Where the parts of an image built from `boot` begin, in bytes from its start.
size_t fatOffset(const fat::BootSector& boot, unsigned copy);
size_t rootDirectoryOffset(const fat::BootSector& boot);
size_t clusterOffset(const fat::BootSector& boot, uint16_t cluster);  // from cluster 2 up

// Sets the 12-bit entry of `cluster` to `value` in both FATs.
void setFatEntry(Bytes& image, const fat::BootSector& boot, uint16_t cluster, uint16_t value);

// Marks `count` clusters from `first` up as one file's chain, ended by FFFh, in both FATs.
void chainClusters(Bytes& image, const fat::BootSector& boot, uint16_t first, uint16_t count);

// Writes `entry` into slot `slot` of the root directory.
void putRootEntry(Bytes& image, const fat::BootSector& boot, unsigned slot, const fat::DirectoryEntry& entry);

// A diskette with something on it, in the standard layout of `format`: volume label TESTDISK
// (serial number 12345678h) and one file HELLO.TXT of 5 bytes dated 1995-05-15 12:34:56.
Bytes sampleDiskette(const format::DiskFormat& format);

}  // namespace testsupport
