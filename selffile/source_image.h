// The diskette image that a subcommand takes from its source file: the image carried by a
// self-file that the DOS program accepts, or, where a raw image will do, the file itself.
#pragma once

#include "format/self_file.h"
#include "host/input_file.h"
#include "host/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

enum class SourceKinds : uint8_t {
    SelfFile,            // only the image that a self-file carries; a raw image is refused as one
    SelfFileOrRawImage,  // a file of exactly an image's size is taken as the image itself
};

struct SourceImage {
    const format::DiskFormat* format = nullptr;
    std::vector<uint8_t> bytes;     // format->imageBytes of them
    host::FileIdentity identity{};  // of the source file
    bool raw = false;               // the file is a raw image, not a self-file
};

// Loads the image. The error (one sentence, the file named) says that the file cannot be read,
// or that the DOS program would refuse it, why and with which exit code.
[[nodiscard]] host::Result<SourceImage> loadSourceImage(const std::string& path, SourceKinds kinds);

}  // namespace selffile
