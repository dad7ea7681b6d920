// The report's file steps (diagnose/report/report_file.cpp) on the bytes of each built diagnosis
// diskette, intact and damaged: an intact diskette has only OPSTART.TXT's sectors and its entry's
// sector written; every damage that could make the save write another file's clusters, or a file
// that says it must not be written, is refused with its own reason and nothing is written.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "diagnose/bios/diskette.h"
#include "diagnose/report/report_file.h"
#include "fat/records.h"

// The diskette that the steps reach: an image's bytes, with the sectors written counted.
namespace {
std::vector<uint8_t> disk;
std::set<uint16_t> written;
}  // namespace

namespace diskette {
void use(uint8_t) {}
void setGeometry(uint16_t, uint16_t) {}
uint8_t readSector(uint16_t sector, void* buffer) {
    if ((sector + 1u) * SectorBytes > disk.size()) return 0x04;  // sector not found
    std::memcpy(buffer, disk.data() + sector * SectorBytes, SectorBytes);
    return 0;
}
uint8_t writeSector(uint16_t sector, const void* buffer) {
    if ((sector + 1u) * SectorBytes > disk.size()) return 0x04;  // sector not found
    std::memcpy(disk.data() + sector * SectorBytes, buffer, SectorBytes);
    written.insert(sector);
    return 0;
}
}  // namespace diskette

namespace diagnosetest {
namespace {

using fat::DirectoryEntry;

// A FAT12 image as the cases change it: entries by path, chains, FAT entries in every FAT.
struct Image {
    std::vector<uint8_t>& bytes;
    const fat::ParameterBlock& block() const { return *reinterpret_cast<const fat::ParameterBlock*>(bytes.data()); }
    uint32_t root() const { return (block().reservedSectors + block().fatCount * block().sectorsPerFat) * 512u; }
    uint32_t data() const { return root() + block().rootEntries * 32u; }
    uint32_t clusterBytes() const { return block().sectorsPerCluster * 512u; }
    uint32_t clusterOffset(uint16_t cluster) const { return data() + (cluster - 2u) * clusterBytes(); }

    uint16_t fatEntry(uint16_t cluster) const {
        const uint32_t at = block().reservedSectors * 512u + cluster * 3u / 2;
        const uint16_t pair = uint16_t(bytes[at] | bytes[at + 1] << 8);
        return cluster & 1 ? pair >> 4 : pair & 0xFFF;
    }
    void setFatEntry(uint16_t cluster, uint16_t value) {
        for (uint8_t fat = 0; fat < block().fatCount; ++fat) {
            const uint32_t at = (block().reservedSectors + fat * block().sectorsPerFat) * 512u + cluster * 3u / 2;
            uint16_t pair = uint16_t(bytes[at] | bytes[at + 1] << 8);
            pair = cluster & 1 ? uint16_t((pair & 0x000F) | value << 4) : uint16_t((pair & 0xF000) | value);
            bytes[at] = uint8_t(pair);
            bytes[at + 1] = uint8_t(pair >> 8);
        }
    }
    std::vector<uint16_t> chain(uint16_t cluster) const {
        std::vector<uint16_t> clusters;
        while (cluster >= 2 && cluster < 0xFF0 && clusters.size() < 4096) {
            clusters.push_back(cluster);
            cluster = fatEntry(cluster);
        }
        return clusters;
    }
    DirectoryEntry& entryAt(uint32_t offset) { return *reinterpret_cast<DirectoryEntry*>(&bytes[offset]); }
    DirectoryEntry& entry(const char* name11) {
        for (uint32_t at = root(); at < data(); at += 32) {
            if (std::memcmp(&bytes[at], name11, 11) == 0) return entryAt(at);
        }
        throw std::runtime_error(std::string("no entry ") + name11);
    }
    // The root directory's first free slot.
    DirectoryEntry& freeRootEntry() {
        for (uint32_t at = root(); at < data(); at += 32) {
            if (bytes[at] == 0 || bytes[at] == 0xE5) return entryAt(at);
        }
        throw std::runtime_error("the root directory is full");
    }
    uint16_t freeCluster() const {
        for (uint16_t cluster = 2;; ++cluster) {
            if (fatEntry(cluster) == 0) return cluster;
        }
    }
    // A folder NAME in the root directory, of one free cluster, with its "." and ".." entries.
    uint16_t makeFolder(const char* name11) {
        const uint16_t cluster = freeCluster();
        setFatEntry(cluster, 0xFFF);
        std::fill_n(&bytes[clusterOffset(cluster)], clusterBytes(), 0);
        DirectoryEntry& folder = freeRootEntry();
        folder = DirectoryEntry{};
        std::memcpy(folder.name, name11, 11);
        folder.attributes = fat::AttributeDirectory;
        folder.firstCluster = cluster;
        DirectoryEntry* inside = &entryAt(clusterOffset(cluster));
        inside[0] = folder;
        std::memcpy(inside[0].name, ".          ", 11);
        inside[1] = folder;
        std::memcpy(inside[1].name, "..         ", 11);
        inside[1].firstCluster = 0;
        return cluster;
    }
    // An entry NAME in the folder that starts at `folder` (its first free slot).
    DirectoryEntry& folderEntry(uint16_t folder, const char* name11) {
        DirectoryEntry* slot = &entryAt(clusterOffset(folder));
        while (slot->name[0] != 0) ++slot;
        *slot = DirectoryEntry{};
        std::memcpy(slot->name, name11, 11);
        return *slot;
    }
};

constexpr char Report[] = "OPSTART TXT";
constexpr char Program[] = "DIAGNOSECOM";
constexpr char Readme[] = "LEESMIJ TXT";
constexpr char Contents[] = "INHOUD  TXT";

uint16_t first(Image& image, const char* name) { return image.entry(name).firstCluster; }

struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    const char* refusal;  // null: saved
};

const Case cases[] = {
    {"intact", [](Image&) {}, nullptr},
    {"cross-linked into DIAGNOSE.COM's last clusters",
     [](Image& image) {
         const auto chain = image.chain(first(image, Program));
         image.entry(Report).firstCluster = chain[chain.size() - image.chain(first(image, Report)).size()];
     },
     report::RefusalShared},
    {"cross-linked into LEESMIJ.TXT's chain",
     [](Image& image) {
         // LEESMIJ.TXT's clusters, given the run that OPSTART.TXT's size needs.
         const uint16_t run = static_cast<uint16_t>(image.chain(first(image, Report)).size());
         const uint16_t readme = first(image, Readme);
         image.entry(Report).firstCluster = readme;
         for (uint16_t i = 0; i < run; ++i) image.setFatEntry(readme + i, i + 1 < run ? readme + i + 1 : 0xFFF);
     },
     report::RefusalShared},
    {"a second entry holds its clusters",
     [](Image& image) {
         DirectoryEntry& copy = image.freeRootEntry();
         copy = image.entry(Report);
         std::memcpy(copy.name, "KOPIE   TXT", 11);
     },
     report::RefusalShared},
    {"another file's chain runs into it",
     [](Image& image) { image.setFatEntry(image.chain(first(image, Contents)).back(), first(image, Report) + 1); },
     report::RefusalShared},
    {"a folder starts inside it",
     [](Image& image) {
         const uint16_t folder = image.makeFolder("MAP        ");
         image.setFatEntry(folder, 0);
         image.entry("MAP        ").firstCluster = first(image, Report) + 1;
     },
     report::RefusalShared},
    {"a file in a folder starts inside it",
     [](Image& image) {
         const uint16_t folder = image.makeFolder("MAP        ");
         image.folderEntry(folder, "X       TXT").firstCluster = image.chain(first(image, Report)).back();
     },
     report::RefusalShared},
    {"a file two folders down starts inside it",
     [](Image& image) {
         const uint16_t outer = image.makeFolder("MAP        ");
         const uint16_t inner = image.makeFolder("DIEPER     ");
         // The inner folder's entry moves from the root into the outer folder.
         DirectoryEntry& rootEntry = image.entry("DIEPER     ");
         image.folderEntry(outer, "DIEPER     ") = rootEntry;
         rootEntry.name[0] = static_cast<char>(0xE5);
         image.folderEntry(inner, "X       TXT").firstCluster = first(image, Report);
     },
     report::RefusalShared},
    {"a deleted entry and a long-name fragment on its clusters",
     [](Image& image) {
         DirectoryEntry& deleted = image.freeRootEntry();
         deleted = image.entry(Report);
         deleted.name[0] = static_cast<char>(0xE5);
         DirectoryEntry& longName = image.freeRootEntry();
         longName = DirectoryEntry{};
         std::memcpy(longName.name, "Aopstart.tx", 11);
         longName.attributes = fat::AttributeLongName;
         longName.firstCluster = first(image, Report);
     },
     nullptr},
    {"folders in a loop",
     [](Image& image) {
         const uint16_t folder = image.makeFolder("MAP        ");
         image.folderEntry(folder, "LUS        ") = image.entry("MAP        ");
     },
     report::RefusalTooManyFolders},
    {"a folder's chain in a cycle",
     [](Image& image) {
         const uint16_t folder = image.makeFolder("MAP        ");
         const uint16_t next = image.freeCluster();
         image.setFatEntry(folder, next);
         image.setFatEntry(next, folder);
         // Entries of a name without an end, in both clusters.
         std::fill_n(&image.bytes[image.clusterOffset(folder) + 64], image.clusterBytes() - 64, 0x41);
         std::fill_n(&image.bytes[image.clusterOffset(next)], image.clusterBytes(), 0x41);
     },
     report::RefusalTooManyFolders},
    {"read-only", [](Image& image) { image.entry(Report).attributes |= fat::AttributeReadOnly; },
     report::RefusalReadOnly},
    {"a free cluster in its chain", [](Image& image) { image.setFatEntry(image.chain(first(image, Report))[0], 0); },
     report::RefusalChanged},
    {"a bad cluster in its chain", [](Image& image) { image.setFatEntry(image.chain(first(image, Report))[0], 0xFF7); },
     report::RefusalChanged},
    {"its last cluster not ended", [](Image& image) { image.setFatEntry(image.chain(first(image, Report)).back(), 0); },
     report::RefusalChanged},
    {"another size", [](Image& image) { image.entry(Report).size = 100; }, report::RefusalChanged},
    {"its first cluster past the disk", [](Image& image) { image.entry(Report).firstCluster = 0xFF0; },
     report::RefusalChanged},
    {"missing", [](Image& image) { image.entry(Report).name[0] = static_cast<char>(0xE5); }, report::RefusalMissing},
};

struct Format {
    const char* name;
    const char* path;
};
const Format formats[] = {
    {"360", MERVOK_DIAGNOSIS_IMAGE_360},
    {"720", MERVOK_DIAGNOSIS_IMAGE_720},
    {"1440", MERVOK_DIAGNOSIS_IMAGE_1440},
};

std::vector<uint8_t> load(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The save's steps, as saveReport takes them.
const char* save(const char* text) {
    diskette::use(0);
    if (const char* refusal = report::findReportFile()) return refusal;
    if (const char* refusal = report::proveOwnClusters()) return refusal;
    if (const char* failure = report::writeReportFile(text)) return failure;
    report::stampReportFile(0x1EAF, 0x5000);
    return nullptr;
}

TEST(ReportFile, EveryDamageOnEveryFormat) {
    std::vector<char> text(report::SavedReportBytes, 'R');
    for (const Format& format : formats) {
        const std::vector<uint8_t> built = load(format.path);
        ASSERT_GT(built.size(), 100000u) << format.path;
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(format.name) + " KB, " + test.name);
            disk = built;
            Image image{disk};
            test.damage(image);
            const std::vector<uint8_t> before = disk;
            written.clear();
            const char* result = save(text.data());
            if (!test.refusal) {
                EXPECT_EQ(result, nullptr) << result;
                // Only the file's sectors and its entry's sector.
                std::set<uint16_t> allowed;
                const uint32_t at = image.clusterOffset(first(image, Report)) / 512;
                for (uint32_t s = 0; s < report::SavedReportBytes / 512; ++s) allowed.insert(uint16_t(at + s));
                for (uint32_t offset = image.root(); offset < image.data(); offset += 32) {
                    if (std::memcmp(&disk[offset], Report, 11) == 0) allowed.insert(uint16_t(offset / 512));
                }
                EXPECT_EQ(written, allowed);
                EXPECT_EQ(std::memcmp(&disk[image.clusterOffset(first(image, Report))], text.data(), text.size()), 0);
                EXPECT_EQ(image.entry(Report).date, 0x1EAF);
            } else {
                EXPECT_STREQ(result, test.refusal);
                EXPECT_TRUE(written.empty());
                EXPECT_TRUE(disk == before);
            }
        }
    }
}

// A diskette that cannot be read, or whose parameter block is not a FAT diskette's, is refused.
TEST(ReportFile, UnreadableOrUnknownDiskette) {
    disk.assign(511, 0);
    EXPECT_STREQ(save(""), report::RefusalUnreadable);
    disk = load(MERVOK_DIAGNOSIS_IMAGE_720);
    disk[12] = 0;  // 0 bytes per sector
    EXPECT_STREQ(save(""), report::RefusalLayout);
    // Clusters of 64 KB: the run is one cluster (a cluster's bytes do not fit 16 bits), which lies
    // past the few clusters that such a layout has.
    disk = load(MERVOK_DIAGNOSIS_IMAGE_720);
    disk[13] = 128;
    EXPECT_STREQ(save(""), report::RefusalChanged);
    // The FAT's sectors gone: the chain cannot be proven.
    disk = load(MERVOK_DIAGNOSIS_IMAGE_720);
    disk.resize(3 * 512);
    EXPECT_STREQ(save(""), report::RefusalUnreadable);
    EXPECT_TRUE(written.empty());
}

}  // namespace
}  // namespace diagnosetest
