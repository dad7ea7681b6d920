/*
 * Turns the text of command-line options into checked values: numbers, key strokes, planned
 * faults, a DOS version, a CPU model and drives. Each parser returns either its value or an error
 * that quotes the text and says why it was refused; TRY hands an inner parser's error on to the
 * caller. The numeric ones go through parseNumber, whose maximum is chosen to fit the type that
 * the result is then cast to. No state is kept between calls; addFault alone changes an object of
 * its caller, the plan.
 */
#include "cli/run/option_text.h"

#include "host/report_text.h"

namespace cli {

using host::Result;
using host::Status;
using machine::ReadFault;

namespace {

// Returns -1 for any other character, so callers must test the sign before using the value.
int hexDigit(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

host::Error refusal(std::string_view what, std::string_view text, std::string_view why) {
    return host::failure(std::string(what) + " " + host::quoted(std::string(text)) + ": " + std::string(why));
}

}  // namespace

// Takes decimal, or hexadecimal with a 0x prefix or an h suffix: "31", "0x1F" and "1Fh" all give
// 31. A leading zero does not mean octal, so "010" is ten.
Result<uint64_t> parseNumber(std::string_view text, uint64_t maximum, std::string_view what) {
    std::string_view digits = text;
    unsigned base = 10;
    // Asks for a digit after the prefix. A bare "0x" is read as decimal instead and refused at its
    // x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.remove_suffix(1);
        base = 16;
    }
    if (digits.empty()) return refusal(what, text, "not a number");
    uint64_t value = 0;
    for (char character : digits) {
        int digit = hexDigit(character);
        if (digit < 0 || unsigned(digit) >= base) return refusal(what, text, "not a number");
        // Checked before the step, which could otherwise wrap around 2^64.
        if (unsigned(digit) > maximum || value > (maximum - unsigned(digit)) / base)
            return refusal(what, text, "larger than " + std::to_string(maximum));
        // With a maximum of 65535 and a value of 6553, a next digit 5 passes, as (65535 - 5) / 10
        // is 6553; a 6 gives 6552 and is refused. Testing the digit against the maximum first
        // keeps that subtraction from wrapping.
        value = value * base + unsigned(digit);
    }
    return value;
}

Result<std::string> parseKeys(std::string_view text) {
    std::string keys;
    for (size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character != '\\') {
            keys += character;
            continue;
        }
        // Steps onto the character after the backslash; the loop's own step then passes it.
        if (++index == text.size()) return refusal("keys", text, "a backslash ends the text (write \\\\ for one)");
        switch (text[index]) {
        case 'r': keys += '\r'; break;
        case 'n': keys += '\n'; break;
        case 't': keys += '\t'; break;
        case 'e': keys += '\x1B'; break;
        // A zero byte becomes part of the string, so users of the keys must go by its length and
        // not stop at a zero.
        case '0': keys += '\0'; break;
        case '\\': keys += '\\'; break;
        case 'x': {
            // Both positions are checked against the end before they are read. Exactly two digits
            // are taken: \x414 gives the byte 0x41 and then a plain '4'.
            int high = index + 1 < text.size() ? hexDigit(text[index + 1]) : -1;
            int low = index + 2 < text.size() ? hexDigit(text[index + 2]) : -1;
            if (high < 0 || low < 0) return refusal("keys", text, "\\x needs two hexadecimal digits");
            keys += char(high * 16 + low);
            index += 2;
            break;
        }
        default:
            return refusal("keys", text,
                           "unknown escape \\" + host::printable(&text[index], 1) +
                               " (known: \\r \\n \\t \\e \\0 \\xHH \\\\)");
        }
    }
    return keys;
}

// Each branch stores only after its value has parsed, so a refused item leaves the plan as it was.
// A repeated kind, or a repeated call number, replaces the earlier value.
Status addFault(machine::FaultPlan& plan, std::string_view item) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return refusal("fault", item, "expected KIND=VALUE");
    const std::string_view kind = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    // A lambda, so that the value is read as a number only where one is expected; "invalid" and
    // "short:512" are not. The limit of 0xFFFF makes the casts to 16 bits lossless.
    auto code = [&] { return parseNumber(value, 0xFFFF, "fault value"); };

    if (kind == "alloc") {
        plan.allocateError = uint16_t(TRY(code()));
    } else if (kind == "open") {
        plan.openError = uint16_t(TRY(code()));
    } else if (kind == "seek-end") {
        plan.seekEndError = uint16_t(TRY(code()));
    } else if (kind == "seek") {
        plan.seekStartError = uint16_t(TRY(code()));
    } else if (kind == "diskfree") {
        if (value != "invalid") return refusal("fault", item, "diskfree takes only the value 'invalid'");
        plan.diskFreeInvalid = true;
    } else if (kind.substr(0, 5) == "read#" || kind.substr(0, 6) == "write#") {
        const bool isRead = kind[0] == 'r';
        const std::string_view countText = kind.substr(isRead ? 5 : 6);
        const unsigned number = unsigned(TRY(parseNumber(countText, 0xFFFFFFFFu, "call number")));
        if (number == 0) return refusal("fault", item, "calls are counted from 1");
        if (isRead) {
            ReadFault fault;
            // "read#3=short:512" plans a short read of 512 for the third call, while "read#3=5"
            // stores 5 as its error code.
            if (value.substr(0, 6) == "short:") {
                fault.shortRead = true;
                fault.value = uint16_t(TRY(parseNumber(value.substr(6), 0xFFFF, "byte count")));
            } else {
                fault.value = uint16_t(TRY(code()));
            }
            plan.reads[number] = fault;
        } else {
            plan.writes[number] = uint16_t(TRY(code()));
        }
    } else {
        return refusal("fault", item, "unknown kind (known: alloc, open, seek-end, seek, read#N, write#N, diskfree)");
    }
    return {};
}

Result<machine::DosVersion> parseDosVersion(std::string_view text) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return refusal("DOS version", text, "expected X.Y, such as 5.0");
    machine::DosVersion version;
    const std::string_view major = text.substr(0, dot), minor = text.substr(dot + 1);
    for (std::string_view part : {major, minor}) {
        // Digits only, because parseNumber would also take "0x5" or "5h". This refuses a second
        // dot too: "5.0.1" leaves "0.1" as the minor part.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos)
            return refusal("DOS version", text, "expected X.Y, such as 5.0");
    }
    // Three digits reach 999, so the limit of 255 is still needed before the cast. The minor part
    // is a whole number: "3.30" gives 30 and "3.3" gives 3.
    version.major = uint8_t(TRY(parseNumber(major, 255, "DOS version")));
    version.minor = uint8_t(TRY(parseNumber(minor, 255, "DOS version")));
    return version;
}

Result<cpu::CpuModel> parseCpuModel(std::string_view text) {
    if (text == "8086") return cpu::CpuModel::Intel8086;
    if (text == "286") return cpu::CpuModel::Intel286;
    if (text == "386") return cpu::CpuModel::Intel386;
    return refusal("CPU", text, "expected 8086, 286 or 386");
}

Result<unsigned> parseDriveLetter(std::string_view text) {
    if (text == "a" || text == "A") return 0;
    if (text == "b" || text == "B") return 1;
    return refusal("drive", text, "expected a or b");
}

// "a=2" gives drive 0 with 2. A letter alone takes `absent` as its number, unchecked against
// `maximum`, and is refused when `absent` is empty.
Result<DriveNumber> parseDriveNumber(std::string_view text, uint64_t maximum, std::optional<uint64_t> absent,
                                     std::string_view what) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        if (!absent) return refusal(what, text, "expected DRIVE=NUMBER, as a=2");
        return DriveNumber{TRY(parseDriveLetter(text)), *absent};
    }
    const unsigned drive = TRY(parseDriveLetter(text.substr(0, equals)));
    return DriveNumber{drive, TRY(parseNumber(text.substr(equals + 1), maximum, what))};
}

}  // namespace cli
