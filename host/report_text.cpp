/*
 * Formats numbers, sizes and names for reports. Names pass through one byte filter before they are
 * quoted, and both sizes and list remainders reuse the comma grouping.
 */
#include "host/report_text.h"

#include <cstdio>

namespace host {

std::string groupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an insertion never shifts the positions still to come: 1234567 gets
    // a comma at 4, then at 1.
    for (size_t position = digits.size(); position > 3; position -= 3) {
        digits.insert(position - 3, ",");
    }
    return digits;
}

std::string sizeText(uint64_t bytes) {
    static const char* const Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double amount = double(bytes);
    size_t unit = 0;
    while (amount >= 1024 && unit + 1 < sizeof Units / sizeof Units[0]) {
        amount /= 1024;
        ++unit;
    }
    if (unit == 0) return groupedNumber(bytes) + " bytes";
    char text[32];
    // A whole amount drops its decimal even below 10: 2048 gives "2 KiB", 1536 gives "1.5 KiB".
    const bool whole = amount >= 10 || amount == double(uint64_t(amount));
    std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", amount, Units[unit]);
    return text;
}

std::string hexNumber(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string printable(const char* text, size_t length) {
    std::string result;
    result.reserve(length);
    for (size_t index = 0; index < length; ++index) {
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        result += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
    }
    return result;
}

std::string printable(const std::string& text) { return printable(text.data(), text.size()); }

std::string quoted(const std::string& name) { return "'" + printable(name) + "'"; }

std::string listText(const std::vector<std::string>& named, size_t count) {
    std::string text;
    for (size_t index = 0; index < named.size(); ++index) {
        // The "and" goes only before the last of all `count` items. In a shortened list that item
        // is not reached: two names of five give "a, b and 3 more".
        if (index > 0) text += index + 1 == count ? " and " : ", ";
        text += named[index];
    }
    if (named.size() < count) text += " and " + groupedNumber(count - named.size()) + " more";
    return text;
}

}  // namespace host
