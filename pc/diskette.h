// The diskette that a PC is started from: an image file, a block device (a diskette drive, a USB
// floppy drive), or the image that a self-file carries, where it lies in the self-file. It is
// opened once and examined through that descriptor, so that QEMU boots exactly the file that was
// examined; QEMU inherits the descriptor and never sees the file's name.
#pragma once

#include "host/descriptor.h"
#include "host/input_file.h"
#include "host/result.h"
#include "selffile/disk_format.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pc {

enum class DisketteKind : uint8_t {
    ImageFile,
    BlockDevice,
    SelfFile
};

enum class DisketteAccess : uint8_t {
    ReadOnly,  // nothing the booted PC does reaches the file
    Writable,  // what the booted PC writes reaches the file: an image file only
};

struct Diskette {
    DisketteKind kind = DisketteKind::ImageFile;
    DisketteAccess access = DisketteAccess::ReadOnly;
    const format::DiskFormat* format = nullptr;
    uint64_t offset = 0;            // of the image's first byte in the file (a self-file's image)
    host::Descriptor reading;       // open for reading
    host::Descriptor writing;       // open for reading and writing, when Writable
    host::FileIdentity identity{};  // the file's: a screenshot never replaces it
};

// Whether the root directory of the diskette's FAT volume holds a file `name` ("DIAGNOSE.COM");
// false also when the diskette holds no FAT volume.
host::Result<bool> holdsFile(const Diskette& diskette, const std::string& name);

// Opens and examines `path`. A file or device of exactly an image's size is the image; any other
// regular file must be a self-file that the DOS program accepts. Writable is refused for a
// block device and a self-file.
host::Result<Diskette> openDiskette(const std::string& path, DisketteAccess access);

}  // namespace pc
