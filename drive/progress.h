// The progress bar of a long transfer on standard error: chunk, percentage, rate and time left.
// Shown only when standard error is a terminal; otherwise the bar is silent.
#pragma once

#include <chrono>
#include <cstdint>

namespace drive {

class Progress {
public:
    // `phase` names the transfer ("writing", "reading back"); `chunkBytes` the bytes per chunk.
    Progress(const char* phase, uint32_t chunkCount, uint32_t chunkBytes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void chunkDone(uint32_t chunksDone);

private:
    const char* phase_;
    uint32_t chunkCount_;
    uint32_t chunkBytes_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace drive
