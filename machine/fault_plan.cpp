/*
 * Answers from a plan whether a seek, read or write is to fail. Seeks are judged by method alone,
 * reads and writes by separate running counts.
 */
#include "machine/fault_plan.h"

namespace machine {

std::optional<uint16_t> FaultInjector::seek(uint8_t method) const {
    if (method == 0) return plan_.seekStartError;
    if (method == 2) return plan_.seekEndError;
    return std::nullopt;
}

std::optional<ReadFault> FaultInjector::nextRead() {
    // The count advances even when no fault is planned, so call this exactly once per read.
    const auto fault = plan_.reads.find(++reads_);
    if (fault == plan_.reads.end()) return std::nullopt;
    return fault->second;
}

std::optional<uint16_t> FaultInjector::nextWrite() {
    const auto fault = plan_.writes.find(++writes_);
    if (fault == plan_.writes.end()) return std::nullopt;
    return fault->second;
}

}  // namespace machine
