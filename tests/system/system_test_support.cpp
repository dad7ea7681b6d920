/*
 * Builds the inputs of the system tests in memory, runs a DOS program in the machine and gives
 * access to its trace. A test usually appends an image to the bare executable, writes the result
 * to a scratch folder, and passes options for that folder to the run. Expected texts come from the
 * program's own message tables, which are shared mutable state and are therefore reset around each
 * use that may change them.
 */
#include "tests/system/system_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "program/console/messages.h"
#include "program/run/run.h"

namespace systemtest {

Bytes usedDiskette(const DisketteBlueprint& blueprint, uint8_t fill) {
    Bytes bytes = testsupport::formattedDiskette(blueprint, fill);
    // A file in the root directory whose 100 clusters the FATs mark as used.
    constexpr uint16_t FileClusters = 100;
    const fat::BootSector& boot = blueprint.boot;
    testsupport::chainClusters(bytes, boot, 2, FileClusters);
    fat::DirectoryEntry file{};
    // Directory names are padded with spaces to 8 and 3 characters and have no terminator, so
    // exactly that many bytes are copied.
    std::memcpy(file.name, "OUD     ", 8);
    std::memcpy(file.extension, "TXT", 3);
    file.attributes = fat::AttributeArchive;
    file.firstCluster = 2;
    file.size = uint32_t{FileClusters} * boot.sectorsPerCluster * boot.bytesPerSector;
    testsupport::putRootEntry(bytes, boot, 0, file);
    return bytes;
}

Bytes usedDiskette(const format::DisketteLayout& layout, uint8_t fill) {
    return usedDiskette(standardDiskette(layout), fill);
}

Bytes carriedImage(const format::DisketteLayout& layout) {
    const DisketteBlueprint blueprint = standardDiskette(layout);
    Bytes bytes = testsupport::formattedDiskette(blueprint, 0);
    const size_t firstDataSector = testsupport::clusterOffset(blueprint.boot, 2) / format::SectorBytes;
    for (size_t sector = firstDataSector; sector < blueprint.imageBytes / format::SectorBytes; ++sector) {
        for (size_t i = 0; i < format::SectorBytes; i += 2) {
            bytes[sector * format::SectorBytes + i] = static_cast<uint8_t>(sector);
            // The sector number is stored low byte first with the top bit set: sector 300 (0x012C)
            // becomes 2C 81. The set bit keeps the pair from being all zeros, so written data
            // differs from the zero fill.
            bytes[sector * format::SectorBytes + i + 1] = static_cast<uint8_t>(sector >> 8 | 0x80);
        }
    }
    return bytes;
}

Bytes bareExecutable() {
    static const Bytes bare = readFile(MERVOK_BARE_EXE);
    return bare;
}

const std::string& trailer() {
    // The zeros are appended by count because a literal would end at its first zero byte. 16
    // marker bytes and 16 zeros make the 32 of the trailer.
    static const std::string bytes = std::string("<SS<MERVOK__<SS<") + std::string(16, '\0');
    return bytes;
}

Bytes selfFile(const Bytes& image) {
    Bytes bytes = bareExecutable();
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

std::vector<std::string> FinishedRun::calls(const std::string& service) const {
    std::vector<std::string> found;
    for (const std::string& line : outcome.trace) {
        // rfind from position 0 tests just the start of the line, and the added space makes the
        // service match as a whole word.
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

machine::Options optionsFor(const ScratchFolder& scratch, const std::filesystem::path& program) {
    machine::Options options;
    options.programPath = program.string();
    options.directory = scratch.path().string();
    options.echoOutput = false;
    options.console = machine::ConsoleMode::Raw;
    return options;
}

FinishedRun run(const machine::Options& options, cpu::CpuModel model, cpu::StackDepth stack) {
    return FinishedRun{cpu::runProgram(options, cpu::Settings{model, 50'000'000, stack})};
}

void expectRefusedBeforeThe386(const ScratchFolder& scratch, const std::filesystem::path& program) {
    for (cpu::CpuModel cpu : {cpu::CpuModel::Intel8086, cpu::CpuModel::Intel286}) {
        const FinishedRun result = run(optionsFor(scratch, program), cpu);
        EXPECT_EQ(result.exitStatus(), 24);
        EXPECT_EQ(result.output(), "\r\n\aDit programma vereist een 80386-processor of beter.\r\n");
        ASSERT_EQ(result.outcome.trace.size(), 2u) << "one message, then the end";
        EXPECT_EQ(result.outcome.trace[1], "21h/4Ch terminate code=24");
    }
}

std::string text(const char* message) {
    // The message must contain a '$', the end mark of DOS strings; the pointer found here is used
    // unchecked.
    const char* end = std::strchr(message, '$');
    return std::string(message, end);
}

std::string bannerFor(char drive) {
    // The first reset drops changes left by earlier use, the second those for drive B. The banner
    // is copied in between, so it survives.
    run::resetForNextRun();
    if (drive == 'B') console::adaptTextsForDriveB();
    std::string banner = text(console::MsgBanner);
    run::resetForNextRun();
    return banner;
}

}  // namespace systemtest
