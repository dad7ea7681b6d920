#include "tests/machine/machine_test_support.h"

#include <filesystem>

namespace machinetest {

Bytes assembled(const std::string& name) {
    return readFile(std::filesystem::path(MACHINE_TEST_PROGRAMS) / (name + ".bin"));
}

machine::Options quietOptions(const ScratchFolder& folder) {
    machine::Options options;
    options.directory = folder.path().string();
    options.echoOutput = false;
    options.console = machine::ConsoleMode::Raw;
    return options;
}

} // namespace machinetest
