/*
 * Walks the root directory's 32-byte slots in order, in an image held in memory, and sorts them
 * into one volume label and a list of entries with readable names. The caller's layout fixes where
 * the walk begins and ends, and the image's length bounds it as well. Subdirectories land in the
 * list too, told apart by their attributes.
 */
#include "fat/root_directory.h"

#include <cstring>

namespace fat {

namespace {

constexpr uint8_t EntryEndOfDirectory = 0x00;
constexpr uint8_t EntryDeleted = 0xE5;
constexpr uint8_t EntryKanjiE5 = 0x05;  // a name that really begins with 0xE5

std::string trimmed(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return std::string(text, length);
}

}  // namespace

std::string entryName(const DirectoryEntry& entry) {
    char name[8];
    std::memcpy(name, entry.name, sizeof name);
    // E5h in this place would mark the entry deleted, so the directory holds 05h instead; only the
    // local copy is changed.
    if (static_cast<uint8_t>(name[0]) == EntryKanjiE5) name[0] = static_cast<char>(EntryDeleted);
    std::string result = trimmed(name, sizeof name);
    const std::string extension = trimmed(entry.extension, sizeof entry.extension);
    if (!extension.empty()) result += "." + extension;
    return result;
}

RootDirectory readRootDirectory(const uint8_t* image, uint64_t imageBytes, const VolumeLayout& layout) {
    RootDirectory directory;
    const uint64_t begin = uint64_t{layout.firstRootSector} * layout.sectorBytes;
    const uint64_t end = uint64_t{layout.firstDataSector} * layout.sectorBytes;
    for (uint64_t offset = begin; offset + DirectoryEntryBytes <= end && offset + DirectoryEntryBytes <= imageBytes;
         offset += DirectoryEntryBytes) {
        DirectoryEntry entry;
        std::memcpy(&entry, image + offset, sizeof entry);
        const uint8_t first = static_cast<uint8_t>(entry.name[0]);
        if (first == EntryEndOfDirectory) break;
        if (first == EntryDeleted) continue;
        // Must come before the label test: 0Fh contains the label bit 08h, so a long-name fragment
        // would otherwise be taken for the volume label.
        if ((entry.attributes & AttributeLongName) == AttributeLongName) continue;
        if (entry.attributes & AttributeVolumeLabel) {
            // The first label that is not blank wins. Its 11 characters run on from name into
            // extension, with no dot between.
            if (directory.volumeLabel.empty()) {
                std::string label(entry.name, sizeof entry.name);
                label.append(entry.extension, sizeof entry.extension);
                directory.volumeLabel = trimmed(label.data(), label.size());
            }
            continue;
        }
        directory.files.push_back({entryName(entry), entry.attributes, entry.size, entry.date, entry.time});
    }
    return directory;
}

}  // namespace fat
