/*
 * Builds the 256-byte block that a DOS program finds in front of it, starting from the parameters
 * the run was given. Control goes from commandTail, which joins the parameters, to
 * buildProgramSegmentPrefix, which parses that text twice with parseFilename, the second time from
 * where the first stopped. The character tests at the top decide what is skipped in front of a
 * name and what ends it.
 */
#include "machine/program_segment_prefix.h"

#include <cstring>

namespace machine {

namespace {

bool isBlank(char character) { return character == ' ' || character == '\t'; }

// Characters that separate parameters and that the parser skips in front of a name.
bool isSeparator(char character) { return isBlank(character) || std::strchr(":.;,=+", character) != nullptr; }

// Characters that end a name.
bool isTerminator(char character) {
    // The cast matters where char is signed: without it, bytes from 80h up would compare as
    // negative, fall below 20h and end a name at its first accented letter.
    return static_cast<unsigned char>(character) < 0x20 || isSeparator(character) ||
           std::strchr("/\\\"[]<>|", character) != nullptr;
}

char upper(char character) { return character >= 'a' && character <= 'z' ? char(character - 'a' + 'A') : character; }

bool isLetter(char character) { return upper(character) >= 'A' && upper(character) <= 'Z'; }

// Copies a name part of at most `width` characters; '*' fills the rest with '?'. Characters past
// the width are skipped up to the next terminator, as DOS does.
size_t parsePart(std::string_view text, size_t position, char* field, size_t width, bool stopAtDot) {
    // Counts characters stored, not read. The caller has filled the field with blanks, so a short
    // name stays padded.
    size_t filled = 0;
    while (position < text.size() && !isTerminator(text[position]) && !(stopAtDot && text[position] == '.')) {
        const char character = text[position++];
        if (character == '*') {
            while (filled < width) field[filled++] = '?';
        } else if (filled < width) {
            field[filled++] = upper(character);
        }
    }
    return position;
}

constexpr uint8_t ReturnFar = 0xCB;
constexpr uint8_t InterruptInstruction = 0xCD;

}  // namespace

std::string commandTail(const std::string* arguments, size_t count) {
    std::string tail;
    for (size_t index = 0; index < count; ++index) tail += " " + arguments[index];
    return tail;
}

FilenameParse parseFilename(std::string_view text, size_t start) {
    FilenameParse result{};
    std::memset(result.name.name, ' ', sizeof result.name.name);
    std::memset(result.name.extension, ' ', sizeof result.name.extension);
    size_t position = start;

    // Leading blanks, one separator, then blanks again.
    while (position < text.size() && isBlank(text[position])) ++position;
    if (position < text.size() && isSeparator(text[position])) ++position;
    while (position < text.size() && isBlank(text[position])) ++position;

    // A letter counts as a drive only with a colon right behind it. C: gives drive 3; without one
    // the number stays 0, the default drive.
    if (position + 1 < text.size() && text[position + 1] == ':' && isLetter(text[position])) {
        result.driveGiven = true;
        result.driveLetter = upper(text[position]);
        result.name.drive = uint8_t(result.driveLetter - 'A' + 1);
        position += 2;
    }
    position = parsePart(text, position, result.name.name, sizeof result.name.name, true);
    if (position < text.size() && text[position] == '.') {
        position = parsePart(text, position + 1, result.name.extension, sizeof result.name.extension, false);
    }
    // Parsing " A.TXT B.TXT" stops at 6, the second blank, which the next parse skips. A character
    // such as '/' is no separator, so for " /X" both parses stop on it and leave blank names.
    result.end = position;
    return result;
}

uint16_t buildProgramSegmentPrefix(format::ProgramSegmentPrefix& psp, uint16_t memoryTop, uint16_t environment,
                                   std::string_view tail) {
    std::memset(&psp, 0, sizeof psp);
    psp.terminateCall[0] = InterruptInstruction;
    psp.terminateCall[1] = 0x20;
    psp.memoryTop = memoryTop;
    // Handles 0 to 4 are the standard devices: CON three times, AUX, PRN.
    const uint8_t standardHandles[5] = {1, 1, 1, 0, 2};
    // FFh marks a free handle slot, so this fill must come before the standard handles are copied
    // over its front.
    std::memset(psp.handles, 0xFF, sizeof psp.handles);
    std::memcpy(psp.handles, standardHandles, sizeof standardHandles);
    psp.environment = environment;
    psp.handleCount = sizeof psp.handles;
    psp.handleTable = 0x18;  // offset; the segment (the PSP's own) is set by the caller
    psp.previous = 0xFFFFFFFFu;
    psp.functionCall[0] = InterruptInstruction;
    psp.functionCall[1] = 0x21;
    psp.functionCall[2] = ReturnFar;

    const FilenameParse first = parseFilename(tail, 0);
    const FilenameParse second = parseFilename(tail, first.end);
    psp.firstBlock = first.name;
    psp.secondBlock = second.name;

    // Both names were parsed from the whole tail; only the stored copy is cut. The carriage return
    // behind it is not counted in tailLength.
    const size_t length = tail.size() < LongestCommandTail ? tail.size() : LongestCommandTail;
    psp.tailLength = uint8_t(length);
    std::memcpy(psp.tail, tail.data(), length);
    psp.tail[length] = '\r';

    auto driveExists = [](const FilenameParse& parse) {
        return !parse.driveGiven || (parse.driveLetter >= 'A' && parse.driveLetter <= 'C');
    };
    // A parameter without a drive counts as valid. For "A:X D:Y" the result is FF00h: AL is 0 and
    // AH is FFh.
    return uint16_t((driveExists(first) ? 0 : 0xFF) | (driveExists(second) ? 0 : 0xFF00));
}

}  // namespace machine
