#include "drive/progress.h"

#include "drive/interruption.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace drive {

namespace {

// A terminal that does not tell its size (a pseudo-terminal nobody sized) is taken as 80 wide.
constexpr unsigned DefaultColumns = 80;
constexpr int ShortestBar = 10;
constexpr double KibiBytes = 1024;
constexpr double MebiBytes = 1024 * 1024;
// The time left keeps its field's width (minutes:seconds): a transfer that would take longer
// shows this much.
constexpr double LongestSecondsLeft = 99 * 60 + 59;

unsigned terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DefaultColumns;
    return size.ws_col;
}

}  // namespace

std::string rateText(double bytesPerSecond) {
    char text[32];
    // Either unit keeps the number within six characters.
    if (bytesPerSecond >= 1000 * KibiBytes) {
        std::snprintf(text, sizeof text, "%6.1f MiB/s", bytesPerSecond / MebiBytes);
    } else {
        std::snprintf(text, sizeof text, "%6.1f KiB/s", bytesPerSecond / KibiBytes);
    }
    return text;
}

std::string progressLine(const char* phase, uint32_t chunksDone, uint32_t chunkCount, double bytesPerSecond,
                         double secondsLeft, unsigned columns) {
    const size_t room = columns > 1 ? columns - 1 : 0;
    const unsigned percent = chunkCount == 0 ? 100 : unsigned(uint64_t{chunksDone} * 100 / chunkCount);
    const unsigned left = unsigned(std::lround(std::clamp(secondsLeft, 0.0, LongestSecondsLeft)));
    char chunks[32], tail[64], head[32];
    // Fixed widths: the bar keeps its length while the numbers grow.
    const int countDigits = std::snprintf(nullptr, 0, "%u", chunkCount);
    std::snprintf(chunks, sizeof chunks, " chunk %*u/%u", countDigits, chunksDone, chunkCount);
    std::snprintf(tail, sizeof tail, " %3u%% %s %2u:%02u left", percent, rateText(bytesPerSecond).c_str(), left / 60,
                  left % 60);
    std::snprintf(head, sizeof head, "%-12s [", phase);
    const std::string withChunks = std::string(chunks) + tail;
    for (const std::string& right : {withChunks, std::string(tail)}) {
        const int barWidth = int(room) - int(std::string(head).size()) - 1 - int(right.size());
        if (barWidth < ShortestBar) continue;
        const int filled = chunkCount == 0 ? barWidth : int(uint64_t{chunksDone} * unsigned(barWidth) / chunkCount);
        return head + std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '-') + "]" + right;
    }
    // Without the bar: the phase and the numbers, dropping whole fields, the rate first, then the
    // time left, then the phase, never a word cut.
    char percentText[8], leftText[24];
    std::snprintf(percentText, sizeof percentText, "%3u%%", percent);
    std::snprintf(leftText, sizeof leftText, "%2u:%02u left", left / 60, left % 60);
    const std::string rate = rateText(bytesPerSecond);
    const std::string forms[] = {
        std::string(phase) + " " + percentText + " " + rate + " " + leftText,
        std::string(phase) + " " + percentText + " " + leftText,
        std::string(phase) + " " + percentText,
        percentText,
    };
    for (const std::string& form : forms) {
        if (form.size() <= room) return form;
    }
    return "";
}

Progress::Progress(const char* phase, uint32_t chunkCount, uint32_t chunkBytes)
    : phase_(phase), chunkCount_(chunkCount), chunkBytes_(chunkBytes), shown_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    // Back to the line's start, the line cleared: the next output takes its place.
    if (!drawn_) return;
    InterruptionGuard::lineShown(false);
    std::fputs("\r\033[K", stderr);
}

double Progress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::chunkDone(uint32_t chunksDone) {
    // After Ctrl+C the bar stays erased: the command's message comes next.
    if (!shown_ || chunkCount_ == 0 || InterruptionGuard::interrupted()) return;
    const double elapsed = seconds();
    const double bytesDone = double(chunksDone) * chunkBytes_;
    const double rate = elapsed > 0 ? bytesDone / elapsed : 0;
    const double left = rate > 0 ? double(chunkCount_ - chunksDone) * chunkBytes_ / rate : 0;
    // The width is asked each time: a terminal window may be resized during the transfer.
    const std::string line = progressLine(phase_, chunksDone, chunkCount_, rate, left, terminalColumns());
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    InterruptionGuard::lineShown(!InterruptionGuard::interrupted());
}

}  // namespace drive
