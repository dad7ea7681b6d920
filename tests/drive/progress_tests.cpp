// The progress bar's line: within the terminal's width at any width, as long as the width allows,
// and the rate in the units it names.
#include "drive/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLine, FitsEveryWidthAndUsesIt) {
    struct Case {
        unsigned columns;
        bool bar;     // the [###---] part
        bool chunks;  // "chunk 37/160"
    };
    const Case cases[] = {
        {0, false, false},  {1, false, false},  {30, false, false}, {45, false, false},
        {60, true, false},  {80, true, true},   {120, true, true},  {200, true, true},
    };
    for (const Case& c : cases) {
        const std::string line = drive::progressLine("reading back", 37, 160, 40.2 * 1024, 123, c.columns);
        const size_t room = c.columns > 0 ? c.columns - 1 : 0;
        EXPECT_LE(line.size(), room) << c.columns << ": " << line;
        EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << c.columns << ": " << line;
        EXPECT_EQ(line.find("chunk  37/160") != std::string::npos, c.chunks) << c.columns << ": " << line;
        if (c.bar) {
            EXPECT_EQ(line.size(), room) << "the bar takes the room there is: " << line;
        }
    }
    // The numbers have fixed widths: the bar does not jump as they grow.
    EXPECT_EQ(drive::progressLine("writing", 1, 160, 900, 5000, 80).size(),
              drive::progressLine("writing", 160, 160, 40 * 1024, 0, 80).size());
    EXPECT_NE(drive::progressLine("writing", 80, 80, 40 * 1024, 0, 80).find("chunk 80/80 100%   40.0 KiB/s  0:00 left"),
              std::string::npos);
}

TEST(ProgressLine, SaysTheRateInBinaryUnits) {
    struct Case {
        double bytesPerSecond;
        const char* text;
    };
    const Case cases[] = {
        {0, "   0.0 KiB/s"},
        {40 * 1024, "  40.0 KiB/s"},
        {999.9 * 1024, " 999.9 KiB/s"},
        {1000 * 1024, "   1.0 MiB/s"},
        {250.0 * 1024 * 1024, " 250.0 MiB/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive::rateText(c.bytesPerSecond), c.text);
}

} // namespace
