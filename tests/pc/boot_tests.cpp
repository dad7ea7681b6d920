// The report's end: the line that completes it, and nothing that merely looks like it.
#include "pc/boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EndLineWatch, OnlyTheWholeLine) {
    struct Case {
        std::string stream;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"Rapport\r\nEinde.\r\n", true}, {"Einde.\n", true},          {"Einde.", false},
        {"xEinde.\r\n", false},          {"Einde. \r\n", false},      {"Einde.\r\r\n", false},
        {"Einde.Einde.\n", false},       {"Einde.\rEinde.\n", false},
    };
    for (const Case& example : cases) {
        pc::EndLineWatch watch("Einde.");
        bool complete = false;
        for (char byte : example.stream) complete = watch.feed(uint8_t(byte)) || complete;
        EXPECT_EQ(complete, example.complete) << example.stream;
    }
}

}  // namespace
