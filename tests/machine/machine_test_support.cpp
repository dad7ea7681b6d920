#include "tests/machine/machine_test_support.h"

#include "fat/boot_sector.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace machinetest {

namespace {

void putWord(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

} // namespace

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

Bytes assembled(const std::string& name) {
    return readFile(std::filesystem::path(MACHINE_TEST_PROGRAMS) / (name + ".bin"));
}

Bytes executable(const Bytes& code, const Layout& layout) {
    const size_t tableBytes = layout.relocations.size() * 4;
    const size_t headerBytes = (28 + tableBytes + 15) / 16 * 16;
    Bytes file(headerBytes, 0);
    const size_t total = headerBytes + code.size();
    const uint16_t imageParagraphs = uint16_t((code.size() + 15) / 16);
    putWord(file, 0, 0x5A4D);
    putWord(file, 2, uint16_t(total % 512));
    putWord(file, 4, uint16_t((total + 511) / 512));
    putWord(file, 6, uint16_t(layout.relocations.size()));
    putWord(file, 8, uint16_t(headerBytes / 16));
    putWord(file, 10, layout.minimumParagraphs);
    putWord(file, 12, layout.maximumParagraphs);
    putWord(file, 14, imageParagraphs);                         // SS behind the image
    putWord(file, 16, uint16_t(layout.minimumParagraphs * 16));  // SP at the top of the stack
    putWord(file, 20, 0);                                        // IP
    putWord(file, 22, 0);                                        // CS
    putWord(file, 24, 28);                                       // relocation table
    for (size_t index = 0; index < layout.relocations.size(); ++index) {
        putWord(file, 28 + index * 4, layout.relocations[index].second);
        putWord(file, 30 + index * 4, layout.relocations[index].first);
    }
    file.insert(file.end(), code.begin(), code.end());
    return file;
}

Bytes formattedDiskette(Diskette format, unsigned usedClusters) {
    struct Geometry {
        uint32_t sectors;
        uint8_t sectorsPerCluster;
        uint16_t rootEntries;
        uint8_t media;
        uint16_t sectorsPerFat;
        uint16_t sectorsPerTrack;
    };
    const Geometry geometry = format == Diskette::Kilobytes360   ? Geometry{720, 2, 112, 0xFD, 2, 9}
                              : format == Diskette::Kilobytes720 ? Geometry{1440, 2, 112, 0xF9, 3, 9}
                                                                 : Geometry{2880, 1, 224, 0xF0, 9, 18};
    Bytes image(size_t(geometry.sectors) * 512, 0xF6);  // the formatter's fill byte
    fat::BootSector boot{};
    boot.jump[0] = 0xEB;
    boot.jump[1] = 0x3C;
    boot.jump[2] = 0x90;
    std::memcpy(boot.oemName, "MACHTEST", 8);
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = geometry.sectorsPerCluster;
    boot.reservedSectors = 1;
    boot.fatCount = 2;
    boot.rootEntries = geometry.rootEntries;
    boot.totalSectors16 = uint16_t(geometry.sectors);
    boot.media = geometry.media;
    boot.sectorsPerFat = geometry.sectorsPerFat;
    boot.sectorsPerTrack = geometry.sectorsPerTrack;
    boot.heads = 2;
    std::memset(image.data(), 0, 512);
    std::memcpy(image.data(), &boot, sizeof boot);
    image[510] = 0x55;
    image[511] = 0xAA;

    const uint32_t rootSectors = geometry.rootEntries * 32u / 512u;
    for (unsigned copy = 0; copy < 2; ++copy) {
        uint8_t* fat = image.data() + (1 + copy * geometry.sectorsPerFat) * 512;
        std::memset(fat, 0, geometry.sectorsPerFat * 512u);
        fat[0] = geometry.media;
        fat[1] = fat[2] = 0xFF;
        // Clusters 2 .. usedClusters + 1 as one chain, ended by FFFh.
        for (unsigned cluster = 2; cluster < usedClusters + 2; ++cluster) {
            const uint16_t next = cluster + 1 < usedClusters + 2 ? uint16_t(cluster + 1) : uint16_t(0xFFF);
            const size_t at = cluster * 3 / 2;
            if (cluster & 1) {
                fat[at] = uint8_t((fat[at] & 0x0F) | ((next & 0x0F) << 4));
                fat[at + 1] = uint8_t(next >> 4);
            } else {
                fat[at] = uint8_t(next);
                fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | (next >> 8));
            }
        }
    }
    std::memset(image.data() + (1 + 2 * geometry.sectorsPerFat) * 512, 0, rootSectors * 512);
    return image;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervok-machine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::put(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

machine::Options quietOptions(const ScratchFolder& folder) {
    machine::Options options;
    options.directory = folder.path().string();
    options.echoOutput = false;
    options.console = machine::ConsoleMode::Raw;
    options.maxInstructions = 1'000'000;
    return options;
}

} // namespace machinetest
