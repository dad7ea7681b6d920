// The FAT boot sector of a carried image and its root directory, as far as a person looking
// into a self-file wants to know: the layout, the label and the files.
#pragma once

#include "selffile/disk_format.h"
#include "fat/boot_sector.h"
#include "fat/directory_entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

// The boot sector and the layout it gives are the FAT ones that the DOS machine reads too.
using fat::BootSector;
using fat::BootSignature;
using fat::ExtendedBootSignature;
using FatLayout = fat::VolumeLayout;

// So are a directory entry and its attributes.
using fat::DirectoryEntry;
using fat::Attribute;
using fat::AttributeArchive;
using fat::AttributeDirectory;
using fat::AttributeHidden;
using fat::AttributeLongName;
using fat::AttributeReadOnly;
using fat::AttributeSystem;
using fat::AttributeVolumeLabel;

// Derives the layout; false with `problem` set when the boot sector describes no usable FAT
// volume within an image of `imageSectors` sectors.
bool deriveLayout(const BootSector& boot, uint32_t imageSectors, FatLayout& layout,
                  std::string& problem);

// The DOS program's own diskette check: the differences between what DOS reports for a diskette
// with this boot sector (bytes per sector, sectors per cluster, total clusters) and what the DOS
// program demands of `format`, one sentence each; empty when the DOS program would write to it.
std::vector<std::string> diskCheckMismatches(const BootSector& boot, const DiskFormat& format);

// The same for a diskette made from this image, and beyond that whether the image's boot sector
// describes exactly the image (total sectors, the root directory inside it).
std::vector<std::string> layoutMismatches(const BootSector& boot, const DiskFormat& format);

struct FileEntry {
    std::string name;  // 8.3, as DOS shows it: "LEESMIJ.TXT"
    uint8_t attributes;
    uint32_t size;
    uint16_t date;
    uint16_t time;
};

struct RootDirectory {
    std::string volumeLabel;  // from the label entry; empty when there is none
    std::vector<FileEntry> files;
};

// Reads the root directory of a FAT12 image of `imageBytes` bytes laid out as `layout`.
RootDirectory readRootDirectory(const uint8_t* image, uint32_t imageBytes, const FatLayout& layout);

// The name of an entry as DOS shows it: blanks dropped, a dot before a non-empty extension.
std::string entryName(const DirectoryEntry& entry);

} // namespace selffile
