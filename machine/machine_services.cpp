// The typed DOS services, each written once below the register level: it asks the fault
// injector whether the call fails, does what DOS does, and hands its question and answer to the
// trace. The keys, the critical-error prompt and the diskettes that go in after a key are here.
#include "machine/machine.h"

#include "machine/dos_errors.h"
#include "machine/errors.h"

namespace machine {

namespace {

// The C: drive as 21h/36h describes it: a roomy hard disk, the same on every run.
constexpr DiskSpace HardDiskSpace{8, 32768, 512, 65000};

// Turns "a fault was injected" into the mark that the trace stores beside an answer.
Injected injectedIf(bool fault) { return fault ? Injected::Yes : Injected::No; }

}  // namespace

// Adds up the work of console, files, both drives and memory chain in bytes; a visit to a control
// block counts as the block's size.
uint64_t Machine::workBytes() const {
    return console_.outputBytes() + files_->workBytes() + drives_[0].workBytes() + drives_[1].workBytes() +
           chain_.controlBlockVisits() * sizeof(format::MemoryControlBlock);
}

void Machine::displayString(const std::string& bytes) {
    trace_.display(bytes);
    console_.write(bytes);
}

// Takes text from a host pointer and stops before the '$', which is not displayed. A '$' in first
// place displays an empty string; 65536 bytes without one raise the fault.
void Machine::displayDollarString(const char* text) {
    size_t length = 0;
    while (text[length] != '$') {
        if (++length == 0x10000) throw Fault("no '$' ends the text within 64 KiB");
    }
    displayString(std::string(text, length));
}

// A missing key is traced too, before the fault ends the call. The key is counted before it is
// returned, so a diskette due after it is in the drive when the program acts on it.
uint8_t Machine::readKey() {
    const std::optional<uint8_t> key = console_.readKey();
    trace_.key(key);
    if (!key) throw Fault(console_.noKeyReason());
    countKey();
    return *key;
}

// Counts from 1, as the increment comes before the comparison. Both drives may change on the same
// key.
void Machine::countKey() {
    ++keysRead_;
    for (unsigned drive = 0; drive < 2; ++drive) {
        if (options_.insertAfterKey[drive] != keysRead_) continue;
        drives_[drive] = std::move(waiting_[drive]);
        trace_.inserted(drive, keysRead_);
    }
}

// A drive exists if it has an image or is declared empty; only the first kind has an image named
// for it.
bool Machine::driveExists(unsigned drive) const {
    return !options_.driveImages[drive].empty() || options_.emptyDrive[drive];
}

// Asks until a key stands for an answer. An unusable key repeats the question without the error
// text, and running out of keys is traced and then raised as a fault.
CriticalAnswer Machine::askCriticalError(unsigned drive) {
    console_.write(criticalErrorText(drive) + CriticalErrorQuestion);
    for (;;) {
        const std::optional<uint8_t> key = console_.readKey();
        if (!key) {
            trace_.criticalError(drive, std::nullopt, std::nullopt);
            throw Fault(console_.noKeyReason() + " (at the critical-error prompt)");
        }
        // Keys typed at the prompt count like others, unusable ones included. If a diskette is due
        // after key 3 and two keys have been read, the key that answers Retry also brings it in.
        countKey();
        const std::optional<CriticalAnswer> answer = criticalAnswerFor(*key);
        if (!answer) {
            console_.write(std::string("\r\n") + CriticalErrorQuestion);
            continue;
        }
        console_.write(criticalAnswerEcho(*answer));
        trace_.criticalError(drive, key, answer);
        return *answer;
    }
}

// Returns false for Abort alone. Retry looks at the drive again; the other answers let the caller
// go on with the drive still empty. A drive that does not exist raises no prompt.
bool Machine::awaitDiskette(unsigned drive) {
    while (driveExists(drive) && !drives_[drive].present()) {
        const CriticalAnswer answer = askCriticalError(drive);
        if (answer == CriticalAnswer::Abort) return false;
        if (answer != CriticalAnswer::Retry) return true;
    }
    return true;
}

DosVersion Machine::getVersion() {
    trace_.version(options_.version);
    return options_.version;
}

AllocationResult Machine::resizeMemoryBlock(Segment block, uint16_t paragraphs) {
    const AllocationResult result = chain_.resize(block, paragraphs);
    trace_.resize(block, paragraphs, result);
    return result;
}

AllocationResult Machine::allocateMemory(uint16_t paragraphs) {
    AllocationResult result;
    const std::optional<uint16_t> fault = faults_.allocation();
    if (fault) {
        result.failed = true;
        result.error = *fault;
        // The injected failure leaves the chain unchanged but reports the real largest free size,
        // as a true shortage does.
        result.largest = chain_.largestFree();
    } else {
        // The owner is the current process, so createProcessBlock must have run: an owner of 0
        // would leave the block marked free.
        result = chain_.allocate(paragraphs, process_.psp);
    }
    trace_.allocate(paragraphs, result, injectedIf(fault.has_value()));
    return result;
}

FileResult Machine::openFile(const std::string& path, uint8_t mode) {
    const std::optional<uint16_t> fault = faults_.open();
    // With a fault the file table is not asked at all, so no file is opened behind the error.
    const FileResult result = fault ? FileResult{true, *fault} : files_->open(path, mode);
    trace_.open(path, mode, result, injectedIf(fault.has_value()));
    return result;
}

SeekResult Machine::moveFilePointer(uint16_t handle, uint8_t method, uint32_t distance) {
    const std::optional<uint16_t> fault = faults_.seek(method);
    const SeekResult result = fault ? SeekResult{true, *fault, 0} : files_->seek(handle, method, distance);
    trace_.seek(handle, method, distance, result, injectedIf(fault.has_value()));
    return result;
}

// A read fault is either an error code or a short read, told apart by shortRead; value holds the
// code or the byte limit. For a count of 512, a limit of 100 reads 100 bytes and a limit of 1000
// still reads 512. The trace keeps the count that was asked for.
FileResult Machine::readFile(uint16_t handle, uint8_t* destination, uint16_t count) {
    const std::optional<ReadFault> fault = faults_.nextRead();
    FileResult result;
    if (fault && !fault->shortRead) result = {true, fault->value};
    else result = files_->read(handle, destination, fault && fault->value < count ? fault->value : count);
    trace_.read(handle, count, result, injectedIf(fault.has_value()));
    return result;
}

FileResult Machine::closeFile(uint16_t handle) {
    const FileResult result = files_->close(handle);
    trace_.close(handle, result);
    return result;
}

DiskSpace Machine::getDiskFreeSpace(uint8_t drive) {
    // Drive numbers count from 1 (A:); 0 is the current drive, C:.
    DiskSpace space;
    // Drawn before the diskette check, so an injected fault raises no critical-error prompt.
    const bool fault = faults_.diskFreeInvalid();
    if (!fault && (drive == 1 || drive == 2) && !awaitDiskette(drive - 1u)) {
        // Abort at the critical-error prompt: the program ends inside the call.
        trace_.diskFreeAborted(drive);
        // terminate only marks the end and comes back, so the call has to return here itself; the
        // drive is not asked for its space.
        terminate(CriticalAbortExitCode, "24h");
        return space;
    }
    if (fault) space = DiskSpace{};
    else if (drive == 1 || drive == 2) space = drives_[drive - 1].diskSpace();
    else if (drive == 0 || drive == 3) space = HardDiskSpace;
    trace_.diskFree(drive, space, injectedIf(fault));
    return space;
}

void Machine::diskReset() { trace_.reset(); }

// Records the end and the exit code but does not unwind: control returns to the caller.
void Machine::terminate(uint8_t exitCode, const char* service) {
    trace_.terminate(service, exitCode);
    terminated_ = true;
    exitCode_ = exitCode;
}

// Drives count from 0 here (A:), unlike the free-space call. The status is 0 on success, and an
// injected one comes before even the check of the drive number.
uint16_t Machine::absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, const uint8_t* source) {
    const std::optional<uint16_t> fault = faults_.nextWrite();
    uint16_t status;
    if (fault) status = *fault;
    else if (drive > 1) status = disk_status::UnknownUnit;
    else status = drives_[drive].write(first, sectors, source);
    trace_.absoluteDiskWrite(drive, sectors, first, status, injectedIf(fault.has_value()));
    return status;
}

}  // namespace machine
