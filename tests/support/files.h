// Whole files as bytes, for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The whole file; throws std::runtime_error when it cannot be read.
Bytes readFile(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`; throws std::runtime_error when that fails.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace testsupport
