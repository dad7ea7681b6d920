/*
 * Builds the critical-error prompt and maps keys to answers and back. One table serves both
 * directions, so a letter that is accepted is also the letter echoed.
 */
#include "machine/critical_error.h"

namespace machine {

namespace {

struct AnswerKey {
    CriticalAnswer answer;
    char letter;
    const char* name;
};

constexpr AnswerKey AnswerKeys[] = {
    {CriticalAnswer::Abort, 'A', "abort"},
    {CriticalAnswer::Retry, 'R', "retry"},
    {CriticalAnswer::Ignore, 'I', "ignore"},
    {CriticalAnswer::Fail, 'F', "fail"},
};

const AnswerKey& keyOf(CriticalAnswer answer) {
    for (const AnswerKey& key : AnswerKeys)
        if (key.answer == answer) return key;
    // Reached only by a value outside the table. The index is tied to the row order, so moving the
    // fail row changes this fallback.
    return AnswerKeys[3];
}

}  // namespace

const char CriticalErrorQuestion[] = "Abort, Retry, Ignore, Fail (A/R/I/F)? ";

std::string criticalErrorText(unsigned drive) {
    return std::string("\r\nNo diskette in drive ") + char('A' + drive) + ":\r\n";
}

std::optional<CriticalAnswer> criticalAnswerFor(uint8_t key) {
    // Only a to z are folded: 'r' (72h) becomes 'R' (52h), other codes stay unchanged.
    const char upper = char(key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key);
    for (const AnswerKey& answer : AnswerKeys)
        if (answer.letter == upper) return answer.answer;
    return std::nullopt;
}

std::string criticalAnswerEcho(CriticalAnswer answer) { return std::string(1, keyOf(answer).letter) + "\r\n"; }

const char* criticalAnswerName(CriticalAnswer answer) { return keyOf(answer).name; }

}  // namespace machine
