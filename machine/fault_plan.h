// Services made to fail on purpose (--fail), and the one place that answers for each call whether
// it fails and how, so that the services themselves read as what DOS does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace machine {

// A read that the fault plan changes: it fails with `value` as DOS error code, or (short) it
// delivers at most `value` bytes.
struct ReadFault {
    bool shortRead = false;
    uint16_t value = 0;
};

// Reads and writes are counted from 1 over the whole run: the N-th 21h/3Fh call, the N-th INT 26h
// call.
struct FaultPlan {
    std::optional<uint16_t> allocateError;   // every 21h/48h fails with this error code
    std::optional<uint16_t> openError;       // every 21h/3Dh fails with this error code
    std::optional<uint16_t> seekEndError;    // every 21h/42h with method 2 fails
    std::optional<uint16_t> seekStartError;  // every 21h/42h with method 0 fails
    std::map<unsigned, ReadFault> reads;     // by read number
    std::map<unsigned, uint16_t> writes;     // by INT 26h call number: the status; nothing is written
    bool diskFreeInvalid = false;            // every 21h/36h reports an invalid drive
};

// The plan during a run. The read and write questions count the calls, so each is asked once
// per call.
class FaultInjector {
public:
    explicit FaultInjector(const FaultPlan& plan) : plan_(plan) {}

    // The error code that this call fails with, if it is to fail.
    std::optional<uint16_t> allocation() const { return plan_.allocateError; }  // 21h/48h
    std::optional<uint16_t> open() const { return plan_.openError; }            // 21h/3Dh
    std::optional<uint16_t> seek(uint8_t method) const;                         // 21h/42h
    bool diskFreeInvalid() const { return plan_.diskFreeInvalid; }              // 21h/36h

    // The next 21h/3Fh: how it is changed, if at all.
    std::optional<ReadFault> nextRead();
    // The next INT 26h: the status it fails with, if it is to fail.
    std::optional<uint16_t> nextWrite();

private:
    FaultPlan plan_;
    unsigned reads_ = 0;
    unsigned writes_ = 0;
};

}  // namespace machine
