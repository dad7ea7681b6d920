#include "tests/system/system_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "program/console/messages.h"
#include "fat/boot_sector.h"
#include "program/run/run.h"

namespace systemtest {

const Layout Floppy360 = {"360 KB", 512, 2, 112, 720, 0xFD, 2, 9, 368640};
const Layout Floppy720 = {"720 KB", 512, 2, 112, 1440, 0xF9, 3, 9, 737280};
const Layout Floppy144 = {"1.44 MB", 512, 1, 224, 2880, 0xF0, 9, 18, 1474560};

namespace {

void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The boot sector's parameter block, two FATs whose first entry holds the media byte, an empty
// root directory; everything behind them is `fill`.
Bytes formatted(const Layout& layout, uint8_t fill) {
    Bytes bytes(layout.imageBytes, fill);
    const size_t sector = layout.bytesPerSector;
    const size_t systemArea = (1 + 2 * layout.sectorsPerFat) * sector + layout.rootEntries * 32;
    std::fill(bytes.begin(), bytes.begin() + std::min(systemArea, bytes.size()), 0);
    fat::BootSector boot{};
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot.jump, jump, sizeof jump);
    std::memcpy(boot.oemName, "MERVOKTS", 8);
    boot.bytesPerSector = layout.bytesPerSector;
    boot.sectorsPerCluster = layout.sectorsPerCluster;
    boot.reservedSectors = 1;
    boot.fatCount = 2;
    boot.rootEntries = layout.rootEntries;
    boot.totalSectors16 = layout.totalSectors;
    boot.media = layout.media;
    boot.sectorsPerFat = layout.sectorsPerFat;
    boot.sectorsPerTrack = layout.sectorsPerTrack;
    boot.heads = 2;
    boot.signature = fat::BootSignature;
    std::memcpy(bytes.data(), &boot, sizeof boot);
    for (int fat = 0; fat < 2; ++fat) {
        const size_t at = (1 + fat * layout.sectorsPerFat) * sector;
        bytes[at] = layout.media;
        bytes[at + 1] = 0xFF;
        bytes[at + 2] = 0xFF;
    }
    return bytes;
}

} // namespace

Bytes formattedDiskette(const Layout& layout, uint8_t fill) {
    Bytes bytes = formatted(layout, fill);
    if (fill == 0) return bytes;
    // A file in the root directory whose 100 clusters the FATs mark as used (0xFFF each).
    const size_t sector = layout.bytesPerSector;
    for (int fat = 0; fat < 2; ++fat) {
        const size_t at = (1 + fat * layout.sectorsPerFat) * sector + 3;
        std::fill(bytes.begin() + at, bytes.begin() + at + 150, 0xFF);
    }
    const size_t root = (1 + 2 * layout.sectorsPerFat) * sector;
    std::memcpy(bytes.data() + root, "OUD     TXT", 11);
    bytes[root + 11] = 0x20;  // archive
    put16(bytes, root + 26, 2);  // first cluster
    put16(bytes, root + 28, static_cast<uint16_t>(100 * layout.sectorsPerCluster * sector));
    put16(bytes, root + 30, 0);
    return bytes;
}

Bytes carriedImage(const Layout& layout) {
    Bytes bytes = formatted(layout, 0);
    const size_t systemSectors = 1 + 2 * layout.sectorsPerFat + layout.rootEntries * 32 / 512;
    for (size_t sector = systemSectors; sector < layout.imageBytes / 512; ++sector) {
        for (size_t i = 0; i < 512; i += 2) {
            bytes[sector * 512 + i] = static_cast<uint8_t>(sector);
            bytes[sector * 512 + i + 1] = static_cast<uint8_t>(sector >> 8 | 0x80);
        }
    }
    return bytes;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

Bytes bareExecutable() {
    static const Bytes bare = readFile(MERVOK_BARE_EXE);
    return bare;
}

const std::string& trailer() {
    static const std::string bytes = std::string("<SS<MERVOK__<SS<") + std::string(16, '\0');
    return bytes;
}

Bytes selfFile(const Bytes& image) {
    Bytes bytes = bareExecutable();
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

Scratch::Scratch() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("mervok-system-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path Scratch::put(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    return file;
}

std::vector<std::string> FinishedRun::calls(const std::string& service) const {
    std::vector<std::string> found;
    for (const std::string& line : outcome.trace) {
        if (line.rfind(service + " ", 0) == 0) found.push_back(line);
    }
    return found;
}

int FinishedRun::firstCall(const std::string& service) const {
    for (size_t i = 0; i < outcome.trace.size(); ++i) {
        if (outcome.trace[i].rfind(service + " ", 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

machine::Options optionsFor(const Scratch& scratch, const std::filesystem::path& program) {
    machine::Options options;
    options.programPath = program.string();
    options.directory = scratch.path().string();
    options.echoOutput = false;
    options.console = machine::ConsoleMode::Raw;
    options.maxInstructions = 50'000'000;
    return options;
}

FinishedRun run(const machine::Options& options) {
    return FinishedRun{cpu::runProgram(options)};
}

std::string text(const char* message) {
    const char* end = std::strchr(message, '$');
    return std::string(message, end);
}

std::string bannerFor(char drive) {
    run::resetForNextRun();
    if (drive == 'B') console::adaptTextsForDriveB();
    std::string banner = text(console::MsgBanner);
    run::resetForNextRun();
    return banner;
}

} // namespace systemtest
