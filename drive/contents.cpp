/*
 * Asks libblkid for signatures and, unless that names a file system other than FAT, reads the root
 * directory of a FAT volume itself. readContents fills a Contents in that order, and the three
 * methods only judge or word what it found. An ambiguous probe leaves the libblkid strings empty
 * and sets a flag that both holdsSomething and fileSystemText look at first.
 */
#include "drive/contents.h"

#include "fat/boot_sector.h"
#include "fat/root_directory.h"
#include "host/report_text.h"

#include <blkid/blkid.h>

#include <memory>

namespace drive {

namespace {

constexpr size_t FilesNamed = 3;

struct ProbeFree {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

std::string value(blkid_probe probe, const char* name) {
    const char* data = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr) return "";
    // libblkid counts the closing NUL of a text value in its length: "vfat" comes with length 5
    // and gives 4 characters here. Kept, it would make the comparisons in isFatType fail.
    return std::string(data, length > 0 && data[length - 1] == '\0' ? length - 1 : length);
}

bool isFatType(const std::string& type) { return type == "vfat" || type == "msdos"; }

}  // namespace

bool Contents::holdsSomething() const {
    if (ambiguous || !partitionTable.empty()) return true;
    // The files of any other file system are not listed, so its presence alone has to count.
    if (!fileSystem.empty() && !isFatType(fileSystem)) return true;
    return !files.empty();
}

std::string Contents::fileSystemText() const {
    if (ambiguous) return "the signatures of more than one file system";
    if (!fileSystem.empty()) {
        // For FAT the version says more than the type: "FAT12" instead of "vfat". Other types keep
        // their name, as a bare version number would not tell which file system it is.
        const std::string type = isFatType(fileSystem) && !version.empty() ? version : fileSystem;
        std::string text = std::string(type[0] == 'e' ? "an " : "a ") + host::printable(type) + " file system";
        if (!label.empty()) text += " labelled " + host::quoted(label);
        return text;
    }
    if (!partitionTable.empty()) return "a " + host::printable(partitionTable) + " partition table";
    // Reached when the root directory was read although libblkid named no type.
    if (fat) return "a FAT file system";
    return "";
}

std::string Contents::holdingsText() const {
    if (files.empty()) return fileSystemText();
    std::vector<std::string> named;
    for (size_t index = 0; index < std::min(files.size(), FilesNamed); ++index) {
        named.push_back(host::printable(files[index]));
    }
    // listText gets the full count beside the three names at most, so that it can tell how many
    // are left out: 4 files give three names and "1 more".
    const std::string text = (files.size() == 1 ? "the file " : "files: ") + host::listText(named, files.size());
    const std::string fileSystemWords = fileSystemText();
    return text + (fileSystemWords.empty() ? "" : " (" + fileSystemWords + ")");
}

host::Result<Contents> readContents(const host::Descriptor& descriptor, uint64_t bytes) {
    Contents contents;
    const std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), descriptor.get(), 0, static_cast<blkid_loff_t>(bytes)) != 0) {
        return host::failure("cannot look at what the target holds (libblkid)");
    }
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe.get(), 1);
    // 0 means one clear result and -2 contradicting signatures. Any other answer leaves all fields
    // empty, and the FAT step below still runs.
    const int found = blkid_do_safeprobe(probe.get());
    if (found == -2) contents.ambiguous = true;
    if (found == 0) {
        contents.fileSystem = value(probe.get(), "TYPE");
        contents.version = value(probe.get(), "VERSION");
        contents.label = value(probe.get(), "LABEL");
        contents.partitionTable = value(probe.get(), "PTTYPE");
    }
    if (!contents.fileSystem.empty() && !isFatType(contents.fileSystem)) return contents;

    // A FAT volume, also one that libblkid does not know (a boot sector without its signature, as
    // early DOS wrote them): the names in its root directory.
    fat::BootSector boot;
    if (bytes < sizeof boot || !descriptor.readAllAt(&boot, sizeof boot, 0)) return contents;
    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, bytes);
    if (!layout) return contents;
    // All that lies before the data area: boot sector, FATs and root directory. On a usual 1.44 MB
    // diskette that is 33 sectors of 512 bytes, 16,896 bytes.
    std::vector<uint8_t> head(uint64_t{layout->firstDataSector} * layout->sectorBytes);
    TRY(descriptor.readAllAt(head.data(), head.size(), 0));
    // Set only after the read, so that an empty list of files means an empty root directory.
    contents.fat = true;
    for (const fat::FileEntry& entry : fat::readRootDirectory(head.data(), head.size(), *layout).files) {
        contents.files.push_back(entry.name);
    }
    return contents;
}

}  // namespace drive
