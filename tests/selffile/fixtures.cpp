/*
 * Builds test inputs in memory: an MZ file that ends in the trailer, and a labelled FAT12 diskette
 * image with one small file. Both fill in a description first and leave the byte layout to the
 * testsupport builders. Sizes or formats that cannot be built throw std::invalid_argument.
 */
#include "tests/selffile/fixtures.h"

#include "fat/directory_entry.h"
#include "format/self_file.h"
#include "selffile/self_file.h"
#include "tests/support/diskette.h"
#include "tests/support/executable.h"

#include <cstring>
#include <stdexcept>

namespace fixtures {

using format::TrailerBytes;
using selffile::Trailer;

Bytes bareExecutable(uint32_t totalBytes) {
    constexpr uint16_t HeaderParagraphs = 32;
    constexpr uint32_t HeaderBytes = HeaderParagraphs * 16;
    // 512 header bytes and 32 trailer bytes make 544 the smallest size; below 512 the subtraction
    // that sizes the load image would wrap.
    if (totalBytes < HeaderBytes + TrailerBytes) throw std::invalid_argument("too short");
    Bytes loadImage(totalBytes - HeaderBytes, 0x90);
    std::memcpy(loadImage.data() + loadImage.size() - TrailerBytes, Trailer, TrailerBytes);
    testsupport::ExecutableLayout layout;
    layout.headerParagraphs = HeaderParagraphs;
    return testsupport::executable(loadImage, layout);
}

Bytes diskImage(const format::DiskFormat& format) {
    const uint8_t index = format::formatIndexOf(format.sectorCount);
    if (index == format::DiskFormatCount) throw std::invalid_argument("no such diskette format");
    testsupport::DisketteBlueprint blueprint = testsupport::standardDiskette(format::DisketteLayouts[index]);
    blueprint.boot.volumeSerial = 0x12345678;
    // The field is blank-padded to 11 bytes and has no NUL. It is set before the image is built,
    // because formattedDiskette copies the boot sector into it.
    std::memcpy(blueprint.boot.volumeLabel, "TESTDISK   ", 11);
    const fat::BootSector& boot = blueprint.boot;
    Bytes image = testsupport::formattedDiskette(blueprint);

    fat::DirectoryEntry label{};
    std::memcpy(label.name, "TESTDISK", 8);
    std::memcpy(label.extension, "   ", 3);
    label.attributes = fat::AttributeVolumeLabel;
    fat::DirectoryEntry file{};
    std::memcpy(file.name, "HELLO   ", 8);
    std::memcpy(file.extension, "TXT", 3);
    file.attributes = fat::AttributeArchive;
    // Years count from 1980 in the bits from 9 up, the month starts at bit 5: 15 * 512 + 5 * 32 +
    // 15 = 7855, or 1EAFh.
    file.date = static_cast<uint16_t>(((1995 - 1980) << 9) | (5 << 5) | 15);
    file.time = static_cast<uint16_t>((12 << 11) | (34 << 5) | (56 / 2));
    file.firstCluster = 2;
    file.size = 5;
    testsupport::putRootEntry(image, boot, 0, label);
    testsupport::putRootEntry(image, boot, 1, file);
    testsupport::chainClusters(image, boot, 2, 1);
    std::memcpy(image.data() + testsupport::clusterOffset(boot, 2), "hallo", 5);
    return image;
}

} // namespace fixtures
