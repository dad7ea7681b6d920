// One line of the report, built from texts and numbers in a fixed buffer.
#pragma once

#include <stdarg.h>
#include <stdint.h>

namespace report {

// The widest text inside the screen's frame, label included.
constexpr uint8_t LineChars = 74;

class Line {
public:
    // Only the terminating zero: every character added writes the next one, and nothing reads
    // beyond it. Clearing the whole buffer would cost code at each of the many lines built.
    Line() { buffer_[0] = 0; }

    Line& text(const char* characters) {
        while (*characters) character(*characters++);
        return *this;
    }

    Line& character(char c) {
        if (length_ < LineChars) buffer_[length_++] = c;
        buffer_[length_] = 0;
        return *this;
    }

    Line& number(uint32_t value) {
        char digits[10];
        uint8_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (count) character(digits[--count]);
        return *this;
    }

    // `digits` upper-case hexadecimal digits, without a suffix.
    Line& hex(uint32_t value, uint8_t digits) {
        while (digits--) character("0123456789ABCDEF"[(value >> (4 * digits)) & 0xF]);
        return *this;
    }

    // `pattern` with values in place of its directives, each taking the next value: %u a number
    // in decimal, %s a text, %c a character, %2x, %4x or %8x (any one digit) that many upper-case
    // hexadecimal digits, %% a percent sign. One call in place of a call per piece: the report's
    // lines are built at many places, and each call costs code there.
    Line& format(const char* pattern, ...);
    Line& formatList(const char* pattern, va_list values);

    // Spaces up to column `column`.
    Line& padTo(uint8_t column) {
        while (length_ < column) character(' ');
        return *this;
    }

    const char* characters() const { return buffer_; }
    uint8_t length() const { return length_; }

private:
    // The length first: with the buffer's first character beside it, a new line's two zeros are
    // one store.
    uint8_t length_ = 0;
    char buffer_[LineChars + 1];
};

}  // namespace report
