// Text for the subcommands' reports: numbers as people read them and names that any terminal
// shows as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// 742208 -> "742,208".
std::string groupedNumber(uint64_t value);

// A size as a person reads a disk's, in binary units as their names say: 270582939648 ->
// "252 GiB", 10485760 -> "10 MiB", 1572864 -> "1.5 MiB" (one decimal below 10 of a unit).
std::string sizeText(uint64_t bytes);

// 4896 -> "0x00001320".
std::string hexNumber(uint32_t value);

// Printable ASCII stays, every other byte becomes '?', so that nothing in a file (a name, a
// label) can move the cursor, change colours or break the columns.
std::string printable(const char* text, size_t length);
std::string printable(const std::string& text);

// A name in a report: printable, in single quotes.
std::string quoted(const std::string& name);

// `named`, the first of `count` items, as a sentence lists them: "a", "a and b", "a, b and c";
// when count is larger, "a, b, c and 5 more".
std::string listText(const std::vector<std::string>& named, size_t count);

}  // namespace host
