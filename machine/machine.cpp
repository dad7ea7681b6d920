#include "machine/machine.h"

#include "machine/dos_errors.h"
#include "machine/environment.h"
#include "machine/errors.h"
#include "machine/executable.h"
#include "machine/program_segment_prefix.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace machine {

namespace {

constexpr uint16_t OwnerBeingBuilt = 0x0008;  // DOS's own mark, until the PSP is known
constexpr uint16_t InitialFlags = 0x0202;     // interrupts enabled; bit 1 is always set
constexpr uint16_t BiosSegment = 0xF000;
constexpr uint16_t BiosInterruptReturn = 0xFF53;  // an IRET that every vector points at

// The C: drive as 21h/36h describes it: a roomy hard disk, the same on every run.
constexpr DiskSpace HardDiskSpace{8, 32768, 512, 65000};

std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Injected injectedIf(bool fault) { return fault ? Injected::Yes : Injected::No; }

} // namespace

Machine::Machine(const Options& options, Keyboard* keyboard)
    : options_(options), chain_(memory_, FirstControlBlock, MemoryEnd), console_(options_, keyboard),
      faults_(options_.faults) {
    const std::string folder = !options_.directory.empty()    ? options_.directory
                               : !options_.programPath.empty() ? parentFolder(options_.programPath)
                                                               : std::string(".");
    files_ = std::make_unique<FileSystem>(folder, options_.currentDirectory);
    for (unsigned drive = 0; drive < 2; ++drive) {
        const char letter = char('A' + drive);
        if (options_.driveImages[drive].empty()) {
            if (options_.insertAfterKey[drive] != 0)
                throw ConfigurationError(std::string("a diskette to insert into drive ") + letter +
                                         ": needs an image for that drive");
            continue;
        }
        FloppyDrive floppy(options_.driveImages[drive],
                           options_.writeProtected[drive] ? DiskAccess::WriteProtected : DiskAccess::ReadWrite,
                           options_.writeProtectStatus[drive]);
        const bool outside = options_.emptyDrive[drive] || options_.insertAfterKey[drive] != 0;
        (outside ? waiting_[drive] : drives_[drive]) = std::move(floppy);
    }

    programDosPath_ = options_.programDosPath;
    if (programDosPath_.empty() && !options_.programPath.empty()) {
        const std::optional<std::string> dosPath = files_->dosPathOf(options_.programPath);
        if (!dosPath)
            throw ConfigurationError("the program '" + options_.programPath + "' does not lie inside the drive C: folder '" +
                                     folder + "'");
        programDosPath_ = *dosPath;
    }
    if (programDosPath_.empty()) programDosPath_ = "C:\\MERVOK.EXE";

    commandTail_ = machine::commandTail(options_.arguments.data(), options_.arguments.size());
    if (commandTail_.size() > LongestCommandTail)
        throw ConfigurationError("the parameters make a command tail of " + std::to_string(commandTail_.size()) +
                                 " characters; DOS takes at most " + std::to_string(LongestCommandTail));

    // The trace comes last, once every input is known to be usable, and never in place of one.
    if (!options_.traceFile.empty()) {
        std::vector<HostInput> inputs;
        for (const std::string& input : {options_.programPath, folder, options_.driveImages[0], options_.driveImages[1]}) {
            struct stat status {};
            if (!input.empty() && ::stat(input.c_str(), &status) == 0) inputs.push_back({status.st_dev, status.st_ino});
        }
        trace_.openFile(options_.traceFile, inputs);
    }

    // Every interrupt vector leads to an IRET, and the BIOS reports 640 KiB.
    for (uint16_t vector = 0; vector < 256; ++vector) {
        memory_.setWord(0, uint16_t(vector * 4), BiosInterruptReturn);
        memory_.setWord(0, uint16_t(vector * 4 + 2), BiosSegment);
    }
    memory_.setByte(BiosSegment, BiosInterruptReturn, 0xCF);
    memory_.setWord(0x0040, 0x0013, 640);
    chain_.reset();
}

const Process& Machine::createProcessBlock(uint16_t minimumParagraphs, uint32_t wantedParagraphs,
                                           uint16_t imageParagraphs) {
    const std::string path = options_.environmentProgramPath ? *options_.environmentProgramPath : programDosPath_;
    const std::vector<uint8_t> environment = buildEnvironment(options_.environmentVariables, options_.version, path);
    if (environment.size() > 32768) throw ConfigurationError("the environment is larger than 32 KiB");
    const uint16_t environmentParagraphs = uint16_t((environment.size() + 15) / 16);

    const AllocationResult environmentBlock = chain_.allocate(environmentParagraphs, OwnerBeingBuilt);
    if (environmentBlock.failed) throw Fault("not enough memory for the environment block");
    std::memcpy(memory_.span(environmentBlock.segment, 0, environment.size()), environment.data(), environment.size());

    const AllocationResult programBlock = chain_.allocateLargest(OwnerBeingBuilt);
    if (programBlock.failed || programBlock.largest < minimumParagraphs)
        throw Fault("not enough memory to load the program: it needs " + std::to_string(minimumParagraphs) +
                    " paragraphs, the largest free block has " + std::to_string(programBlock.largest));
    uint16_t blockParagraphs = programBlock.largest;
    if (wantedParagraphs < blockParagraphs) {
        blockParagraphs = uint16_t(wantedParagraphs < minimumParagraphs ? minimumParagraphs : wantedParagraphs);
        (void)chain_.resize(programBlock.segment, blockParagraphs);
    }

    const Segment psp = programBlock.segment;
    chain_.setOwner(psp, psp);
    chain_.setOwner(environmentBlock.segment, psp);

    process_ = Process{psp, environmentBlock.segment, blockParagraphs, uint16_t(PspParagraphs + imageParagraphs)};
    return process_;
}

const Process& Machine::createProcess(uint16_t imageParagraphs) { return createProcess(commandTail_, imageParagraphs); }

const Process& Machine::createProcess(std::string_view commandTail, uint16_t imageParagraphs) {
    if (commandTail.size() > LongestCommandTail)
        throw ConfigurationError("a command tail of " + std::to_string(commandTail.size()) +
                                 " characters; DOS takes at most " + std::to_string(LongestCommandTail));
    const uint16_t minimum = uint16_t(PspParagraphs + imageParagraphs);
    const Process& created = createProcessBlock(minimum, 0xFFFF, imageParagraphs);
    auto* psp = reinterpret_cast<ProgramSegmentPrefix*>(memory_.span(created.psp, 0, 256));
    (void)buildProgramSegmentPrefix(*psp, uint16_t(created.psp + created.blockParagraphs), created.environment,
                                    commandTail);
    psp->handleTable |= uint32_t(created.psp) << 16;
    return created;
}

namespace {

bool namesComProgram(const std::string& dosPath) {
    if (dosPath.size() < 4) return false;
    std::string extension = dosPath.substr(dosPath.size() - 4);
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".COM";
}

bool hasMzSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

} // namespace

Registers Machine::loadComProgram(const std::vector<uint8_t>& file) {
    constexpr uint32_t ImageOffset = 0x100;
    constexpr uint32_t LargestComBytes = 0x10000 - ImageOffset - 2;  // the stack's zero word at the end
    if (file.size() > LargestComBytes)
        throw Fault("a .COM program of " + std::to_string(file.size()) + " bytes; at most " +
                    std::to_string(LargestComBytes) + " fit its segment");
    const uint16_t imageParagraphs = uint16_t((file.size() + 15) / 16);
    const Process& created = createProcessBlock(uint16_t(PspParagraphs + imageParagraphs + 1), 0xFFFF, imageParagraphs);

    auto* psp = reinterpret_cast<ProgramSegmentPrefix*>(memory_.span(created.psp, 0, 256));
    Registers registers;
    registers.setAx(buildProgramSegmentPrefix(*psp, uint16_t(created.psp + created.blockParagraphs),
                                              created.environment, commandTail_));
    psp->handleTable |= uint32_t(created.psp) << 16;
    if (!file.empty()) std::memcpy(memory_.span(created.psp, ImageOffset, uint32_t(file.size())), file.data(), file.size());

    const uint32_t blockBytes = uint32_t(created.blockParagraphs) * 16;
    const uint16_t stackTop = uint16_t((blockBytes < 0x10000 ? blockBytes : 0x10000) - 2);
    memory_.setWord(created.psp, stackTop, 0);
    registers.cs = registers.ds = registers.es = registers.ss = created.psp;
    registers.ip = ImageOffset;
    registers.setSp(stackTop);
    registers.flags = InitialFlags;
    return registers;
}

Registers Machine::loadExecutable(const std::vector<uint8_t>& file) {
    if (namesComProgram(programDosPath_) && !hasMzSignature(file)) return loadComProgram(file);
    const Executable executable = parseExecutable(file);
    const ExecutableHeader& header = executable.header;
    const uint16_t imageParagraphs = executable.imageParagraphs();
    const uint32_t minimum = uint32_t(PspParagraphs) + imageParagraphs + header.minimumParagraphs;
    if (minimum > 0xFFFF)
        throw Fault("not enough memory to load the program: it needs " + std::to_string(minimum) + " paragraphs");
    const uint32_t wanted = uint32_t(PspParagraphs) + imageParagraphs + header.maximumParagraphs;
    const Process& created = createProcessBlock(uint16_t(minimum), wanted, imageParagraphs);

    auto* psp = reinterpret_cast<ProgramSegmentPrefix*>(memory_.span(created.psp, 0, 256));
    Registers registers;
    registers.setAx(buildProgramSegmentPrefix(*psp, uint16_t(created.psp + created.blockParagraphs),
                                              created.environment, commandTail_));
    psp->handleTable |= uint32_t(created.psp) << 16;

    const Segment loadSegment = Segment(created.psp + PspParagraphs);
    std::memcpy(memory_.span(loadSegment, 0, executable.imageBytes), file.data() + executable.imageOffset,
                executable.imageBytes);
    for (const Relocation& entry : executable.relocations) {
        const uint32_t at = linearAddress(loadSegment, 0) + uint32_t(entry.segment) * 16 + entry.offset;
        uint8_t* word = memory_.span(at, 2);
        const uint16_t value = uint16_t((word[0] | (word[1] << 8)) + loadSegment);
        word[0] = uint8_t(value);
        word[1] = uint8_t(value >> 8);
    }

    registers.cs = Segment(loadSegment + header.codeSegment);
    registers.ip = header.instructionPointer;
    registers.ss = Segment(loadSegment + header.stackSegment);
    registers.setSp(header.stackPointer);
    registers.ds = registers.es = created.psp;
    registers.flags = InitialFlags;
    return registers;
}

void Machine::displayString(const std::string& bytes) {
    trace_.display(bytes);
    console_.write(bytes);
}

uint8_t Machine::readKey() {
    const std::optional<uint8_t> key = console_.readKey();
    trace_.key(key);
    if (!key) throw Fault(console_.noKeyReason());
    countKey();
    return *key;
}

void Machine::countKey() {
    ++keysRead_;
    for (unsigned drive = 0; drive < 2; ++drive) {
        if (options_.insertAfterKey[drive] != keysRead_) continue;
        drives_[drive] = std::move(waiting_[drive]);
        trace_.inserted(drive, keysRead_);
    }
}

bool Machine::driveExists(unsigned drive) const {
    return !options_.driveImages[drive].empty() || options_.emptyDrive[drive];
}

CriticalAnswer Machine::askCriticalError(unsigned drive) {
    console_.write(criticalErrorText(drive) + CriticalErrorQuestion);
    for (;;) {
        const std::optional<uint8_t> key = console_.readKey();
        if (!key) {
            trace_.criticalError(drive, std::nullopt, std::nullopt);
            throw Fault(console_.noKeyReason() + " (at the critical-error prompt)");
        }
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
        result.largest = chain_.largestFree();
    } else {
        result = chain_.allocate(paragraphs, process_.psp);
    }
    trace_.allocate(paragraphs, result, injectedIf(fault.has_value()));
    return result;
}

FileResult Machine::openFile(const std::string& path, uint8_t mode) {
    const std::optional<uint16_t> fault = faults_.open();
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
    const bool fault = faults_.diskFreeInvalid();
    if (!fault && (drive == 1 || drive == 2) && !awaitDiskette(drive - 1u)) {
        // Abort at the critical-error prompt: the program ends inside the call.
        trace_.diskFreeAborted(drive);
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

void Machine::terminate(uint8_t exitCode, const char* service) {
    trace_.terminate(service, exitCode);
    terminated_ = true;
    exitCode_ = exitCode;
}

uint16_t Machine::absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, const uint8_t* source) {
    const std::optional<uint16_t> fault = faults_.nextWrite();
    uint16_t status;
    if (fault) status = *fault;
    else if (drive > 1) status = disk_status::UnknownUnit;
    else status = drives_[drive].write(first, sectors, source);
    trace_.absoluteDiskWrite(drive, sectors, first, status, injectedIf(fault.has_value()));
    return status;
}

} // namespace machine
