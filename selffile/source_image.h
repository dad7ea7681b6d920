// The diskette image that a subcommand takes from its source file: the image carried by a
// self-file that the DOS program accepts, or, where a raw image will do, the file itself.
#pragma once

#include "selffile/disk_format.h"
#include "selffile/host_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

enum class SourceKinds : uint8_t {
    SelfFile,            // only the image that a self-file carries
    SelfFileOrRawImage,  // a file of exactly an image's size is taken as the image itself
};

struct SourceImage {
    const DiskFormat* format = nullptr;
    std::vector<uint8_t> bytes;  // format->imageBytes of them
    FileIdentity identity{};     // of the source file
    bool raw = false;            // the file is a raw image, not a self-file
};

// Loads the image; false with `error` set (one sentence, the file named) when the file cannot be
// read or the DOS program would refuse it, and then says why and with which exit code.
[[nodiscard]] bool loadSourceImage(const std::string& path, SourceKinds kinds, SourceImage& source,
                                   std::string& error);

} // namespace selffile
