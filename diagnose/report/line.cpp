/*
 * Expands a pattern into the line's fixed buffer, every piece ending in character(), so output
 * beyond LineChars is dropped while the remaining values are still taken in order.
 */
#include "diagnose/report/line.h"

namespace report {

Line& Line::format(const char* pattern, ...) {
    va_list values;
    va_start(values, pattern);
    formatList(pattern, values);
    va_end(values);
    return *this;
}

Line& Line::formatList(const char* pattern, va_list values) {
    for (char c; (c = *pattern++) != 0;) {
        if (c != '%') {
            character(c);
            continue;
        }
        c = *pattern++;
        if (c == 'u') {
            number(va_arg(values, unsigned));
        } else if (c == 's') {
            text(va_arg(values, const char*));
        } else if (c == 'c') {
            // A char passed through the ellipsis arrives promoted to int.
            character(static_cast<char>(va_arg(values, int)));
        } else if (c >= '1' && c <= '9') {
            ++pattern;  // the 'x' behind the count of digits
            // With %4x, '4' - '0' gives 4, so 0x3F8 becomes 03F8.
            hex(va_arg(values, unsigned), static_cast<uint8_t>(c - '0'));
        } else {
            character(c);
        }
    }
    return *this;
}

}  // namespace report
