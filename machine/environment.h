// The environment block that DOS gives a program.
#pragma once

#include "machine/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// The block's bytes: each variable NUL-terminated, an empty string (a second NUL); then, from DOS
// 3.0 on, the count word 1 and the program's path, NUL-terminated. Before 3.0 nothing follows the
// empty string.
std::vector<uint8_t> buildEnvironment(const std::vector<std::string>& variables, DosVersion version,
                                      const std::string& programPath);

}  // namespace machine
