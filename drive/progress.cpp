#include "drive/progress.h"

#include <unistd.h>

#include <cstdio>

namespace drive {

namespace {

constexpr int BarWidth = 24;

} // namespace

Progress::Progress(const char* phase, uint32_t chunkCount, uint32_t chunkBytes)
    : phase_(phase), chunkCount_(chunkCount), chunkBytes_(chunkBytes),
      shown_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    if (drawn_) std::fputc('\n', stderr);
}

void Progress::chunkDone(uint32_t chunksDone) {
    if (!shown_ || chunkCount_ == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double bytesDone = double(chunksDone) * chunkBytes_;
    const double rate = seconds > 0 ? bytesDone / seconds : 0;  // bytes per second
    const double left = rate > 0 ? (double(chunkCount_ - chunksDone) * chunkBytes_) / rate : 0;
    const int filled = int(uint64_t{chunksDone} * BarWidth / chunkCount_);
    char bar[BarWidth + 1];
    for (int index = 0; index < BarWidth; ++index) bar[index] = index < filled ? '#' : '-';
    bar[BarWidth] = '\0';
    const unsigned leftSeconds = unsigned(left + 0.5);
    const bool megabytes = rate >= 1024 * 1024;
    std::fprintf(stderr, "\r%-12s [%s] chunk %u/%u %3u%% %6.1f %s %2u:%02u left ", phase_, bar,
                 chunksDone, chunkCount_, unsigned(uint64_t{chunksDone} * 100 / chunkCount_),
                 megabytes ? rate / (1024 * 1024) : rate / 1024, megabytes ? "MB/s" : "KB/s",
                 leftSeconds / 60, leftSeconds % 60);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace drive
