#include "tests/machine/machine_test_support.h"

namespace machinetest {

machine::Options quietOptions(const ScratchFolder& folder) {
    machine::Options options;
    options.directory = folder.path().string();
    options.echoOutput = false;
    options.console = machine::ConsoleMode::Raw;
    return options;
}

}  // namespace machinetest
