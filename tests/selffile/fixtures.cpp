#include "tests/selffile/fixtures.h"

#include "selffile/boot_sector.h"
#include "selffile/executable.h"
#include "selffile/self_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {

using namespace selffile;

Bytes bareExecutable(uint32_t totalBytes) {
    constexpr uint32_t HeaderBytes = 512;
    if (totalBytes < HeaderBytes + TrailerBytes) throw std::invalid_argument("too short");
    Bytes bytes(totalBytes, 0x90);
    ExecutableHeader header{};
    header.signature = 0x5A4D;
    constexpr uint32_t PageBytes = format::ExecutablePageBytes;
    header.pages = static_cast<uint16_t>((totalBytes + PageBytes - 1) / PageBytes);
    header.lastPageBytes = static_cast<uint16_t>(totalBytes % PageBytes);
    header.headerParagraphs = HeaderBytes / 16;
    header.maximumParagraphs = 0xFFFF;
    header.stackPointer = 0x400;
    header.relocationTable = sizeof header;
    std::memset(bytes.data(), 0, HeaderBytes);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + totalBytes - TrailerBytes, Trailer, TrailerBytes);
    return bytes;
}

StandardLayout standardLayout(const DiskFormat& format) {
    switch (format.sectorCount) {
    case 720: return {2, 112, 2, 0xFD, 9};
    case 1440: return {2, 112, 3, 0xF9, 9};
    default: return {1, 224, 9, 0xF0, 18};
    }
}

Bytes diskImage(const DiskFormat& format) {
    const StandardLayout layout = standardLayout(format);
    Bytes image(format.imageBytes, 0xF6);
    BootSector boot{};
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot.jump, jump, sizeof jump);
    std::memcpy(boot.oemName, "TESTFMT ", 8);
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = layout.sectorsPerCluster;
    boot.reservedSectors = 1;
    boot.fatCount = 2;
    boot.rootEntries = layout.rootEntries;
    boot.totalSectors16 = format.sectorCount;
    boot.media = layout.media;
    boot.sectorsPerFat = layout.sectorsPerFat;
    boot.sectorsPerTrack = layout.sectorsPerTrack;
    boot.heads = 2;
    boot.extendedSignature = ExtendedBootSignature;
    boot.volumeSerial = 0x12345678;
    std::memcpy(boot.volumeLabel, "TESTDISK   ", 11);
    std::memcpy(boot.fileSystemType, "FAT12   ", 8);
    boot.signature = BootSignature;
    std::memcpy(image.data(), &boot, sizeof boot);

    const uint32_t fatsEnd = (1 + 2u * layout.sectorsPerFat) * 512;
    std::memset(image.data() + 512, 0, fatsEnd - 512);
    for (uint32_t fat = 0; fat < 2; ++fat) {
        uint8_t* start = image.data() + 512 + fat * layout.sectorsPerFat * 512;
        start[0] = layout.media;
        start[1] = 0xFF;
        start[2] = 0xFF;
        start[3] = 0xFF;  // cluster 2, the file's only one: end of chain
        start[4] = 0x0F;
    }
    const uint32_t rootBytes = layout.rootEntries * 32u;
    std::memset(image.data() + fatsEnd, 0, rootBytes);

    DirectoryEntry label{};
    std::memcpy(label.name, "TESTDISK", 8);
    std::memcpy(label.extension, "   ", 3);
    label.attributes = AttributeVolumeLabel;
    DirectoryEntry file{};
    std::memcpy(file.name, "HELLO   ", 8);
    std::memcpy(file.extension, "TXT", 3);
    file.attributes = AttributeArchive;
    file.date = static_cast<uint16_t>(((1995 - 1980) << 9) | (5 << 5) | 15);
    file.time = static_cast<uint16_t>((12 << 11) | (34 << 5) | (56 / 2));
    file.firstCluster = 2;
    file.size = 5;
    std::memcpy(image.data() + fatsEnd, &label, sizeof label);
    std::memcpy(image.data() + fatsEnd + 32, &file, sizeof file);
    std::memcpy(image.data() + fatsEnd + rootBytes, "hallo", 5);
    return image;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return {};
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace fixtures
