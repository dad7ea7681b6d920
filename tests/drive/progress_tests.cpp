// The progress bar's line: within the terminal's width at any width, as long as the width allows,
// and the rate in the units it names.
#include "drive/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ProgressLine, FitsEveryWidthAndUsesIt) {
    struct Case {
        unsigned columns;
        bool bar;     // the [###---] part
        bool chunks;  // "chunk 37/160"
    };
    const Case cases[] = {
        {0, false, false}, {1, false, false}, {30, false, false}, {45, false, false},
        {60, true, false}, {80, true, true},  {120, true, true},  {200, true, true},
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
    // The time left is rounded to the nearest second, and a stalled transfer's estimate (days,
    // or more seconds than an unsigned holds) stays within its field.
    EXPECT_NE(drive::progressLine("writing", 1, 160, 900, 122.5, 80).find(" 2:03 left"), std::string::npos);
    EXPECT_NE(drive::progressLine("writing", 1, 160, 900, 122.4, 80).find(" 2:02 left"), std::string::npos);
    for (const double stalled : {1e6, 1e12}) {
        const std::string line = drive::progressLine("writing", 1, 160, 1, stalled, 80);
        EXPECT_NE(line.find("99:59 left"), std::string::npos) << line;
        EXPECT_EQ(line.size(), drive::progressLine("writing", 160, 160, 40 * 1024, 0, 80).size()) << line;
    }
}

// Too narrow for the bar: whole fields go, the rate first, then the time left, then the phase;
// no word is ever cut ("0:16 le"). At 40 columns the phase, the percentage and the time stay.
TEST(ProgressLine, DropsWholeFieldsWhenNarrow) {
    const auto words = [](const std::string& line) {
        std::vector<std::string> found;
        std::istringstream stream(line);
        for (std::string word; stream >> word;) found.push_back(word);
        return found;
    };
    const std::vector<std::string> all = {"reading", "back", "23%", "40.2", "KiB/s", "2:03", "left"};
    for (unsigned columns = 0; columns <= 60; ++columns) {
        const std::string line = drive::progressLine("reading back", 37, 160, 40.2 * 1024, 123, columns);
        if (line.find('[') != std::string::npos) continue;
        SCOPED_TRACE(std::to_string(columns) + " columns: '" + line + "'");
        const std::vector<std::string> shown = words(line);
        for (const std::string& word : shown) EXPECT_NE(std::find(all.begin(), all.end(), word), all.end()) << word;
        const auto has = [&shown](const char* word) {
            return std::find(shown.begin(), shown.end(), word) != shown.end();
        };
        EXPECT_EQ(has("reading"), has("back"));
        EXPECT_EQ(has("40.2"), has("KiB/s"));
        EXPECT_EQ(has("2:03"), has("left"));
        if (has("40.2")) {
            EXPECT_TRUE(has("2:03"));
        }
        if (has("reading")) {
            EXPECT_TRUE(has("23%"));
        }
    }
    EXPECT_EQ(drive::progressLine("reading back", 37, 160, 40.2 * 1024, 123, 40), "reading back  23%  2:03 left");
}

TEST(ProgressLine, SaysTheRateInBinaryUnits) {
    struct Case {
        double bytesPerSecond;
        const char* text;
    };
    const Case cases[] = {
        {0, "   0.0 KiB/s"},           {40 * 1024, "  40.0 KiB/s"},           {999.9 * 1024, " 999.9 KiB/s"},
        {1000 * 1024, "   1.0 MiB/s"}, {250.0 * 1024 * 1024, " 250.0 MiB/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive::rateText(c.bytesPerSecond), c.text);
}

}  // namespace
