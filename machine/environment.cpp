#include "machine/environment.h"

namespace machine {

std::vector<uint8_t> buildEnvironment(const std::vector<std::string>& variables, DosVersion version,
                                      const std::string& programPath) {
    std::vector<uint8_t> block;
    for (const std::string& variable : variables) {
        block.insert(block.end(), variable.begin(), variable.end());
        block.push_back(0);
    }
    // Without variables the list is still ended by its empty string: two NULs in a row.
    if (variables.empty()) block.push_back(0);
    block.push_back(0);
    if (version.major >= 3) {
        block.push_back(1);
        block.push_back(0);
        block.insert(block.end(), programPath.begin(), programPath.end());
        block.push_back(0);
    }
    return block;
}

}  // namespace machine
