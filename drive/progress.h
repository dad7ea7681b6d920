// The progress bar of a long transfer on standard error: chunk, percentage, rate and time left, on
// one line that fits the terminal's width and is redrawn in place, never wrapped. Shown only when
// standard error is a terminal; when the transfer ends the bar is erased, so that the command's
// one summary line is what stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace drive {

// The bar's text for a terminal of `columns` columns: at most columns - 1 characters, so that the
// cursor never reaches the last column (where some terminals wrap at once). Narrow terminals lose
// whole fields: the chunk count first, then the bar, then the rate, the time left and the phase.
std::string progressLine(const char* phase, uint32_t chunksDone, uint32_t chunkCount, double bytesPerSecond,
                         double secondsLeft, unsigned columns);

// "  39.1 KiB/s", "   1.4 MiB/s": six characters for the number, binary units as their names say.
std::string rateText(double bytesPerSecond);

class Progress {
public:
    // `phase` names the transfer ("writing", "reading back"); `chunkBytes` the bytes per chunk.
    Progress(const char* phase, uint32_t chunkCount, uint32_t chunkBytes);
    ~Progress();  // erases the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void chunkDone(uint32_t chunksDone);
    // Since the transfer began.
    double seconds() const;

private:
    const char* phase_;
    uint32_t chunkCount_;
    uint32_t chunkBytes_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace drive
