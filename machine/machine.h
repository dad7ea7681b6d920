// The DOS machine: memory with its control-block chain, the running process, drive C: (a host
// folder), drives A: and B: (diskette images), the console, the fault plan and the trace.
//
// Both front doors use it: the CPU front door hands it the registers at every INT 20h, 21h and 26h
// (interrupt(), machine_interrupts.cpp), the hosted DOS layer calls the typed services directly
// (machine_services.cpp). Each service is written once, below the register level: it asks the
// fault injector whether the call fails, does what DOS does, and hands its question and answer to
// the trace. Loading a program is in machine_loading.cpp, setting up the machine in machine.cpp.
#pragma once

#include "format/program_segment_prefix.h"
#include "machine/console.h"
#include "machine/critical_error.h"
#include "machine/file_system.h"
#include "machine/floppy.h"
#include "machine/memory.h"
#include "machine/options.h"
#include "machine/registers.h"
#include "machine/trace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// The process that runs in the machine.
struct Process {
    Segment psp = 0;
    Segment environment = 0;
    uint16_t blockParagraphs = 0;   // the size of the block that DOS gave it, PSP included
    uint16_t extentParagraphs = 0;  // from its PSP to the end of its load image
};

class Machine {
public:
    // Conventional memory as this DOS lays it out: its own data below the first control block,
    // the chain up to 640 KiB.
    static constexpr Segment FirstControlBlock = 0x0200;
    static constexpr Segment MemoryEnd = 0xA000;
    static constexpr uint16_t PspParagraphs = sizeof(format::ProgramSegmentPrefix) / 16;

    // Opens drive C:, the diskette images and then the trace file; throws ConfigurationError.
    // Keys come from options.keys or, without them, from `keyboard` (none: no keys at all),
    // which must outlive the machine.
    explicit Machine(const Options& options, Keyboard* keyboard = nullptr);

    const Options& options() const { return options_; }
    Memory& memory() { return memory_; }
    MemoryChain& memoryChain() { return chain_; }
    FileSystem& files() { return *files_; }
    Console& console() { return console_; }
    const Console& console() const { return console_; }
    Trace& trace() { return trace_; }
    const Trace& trace() const { return trace_; }

    // The program's DOS path, as the environment holds it (C:\TOOLS\MERVOK.EXE).
    const std::string& programDosPath() const { return programDosPath_; }
    // The command tail made from the options' arguments.
    const std::string& commandTail() const { return commandTail_; }

    // Loads an MZ executable into a new process: environment block, the largest free block
    // for the program, PSP, load image with relocations. A program whose name ends in .COM and
    // whose file has no MZ signature is loaded as DOS loads a .COM program instead (see
    // loadComProgram). Returns the registers at its entry. Throws Fault for a malformed
    // executable or too little memory.
    Registers loadExecutable(const std::vector<uint8_t>& file);

    // A process without code, for the hosted front door: the program's image, of
    // `imageParagraphs`, lives on the host, its PSP and environment in the machine.
    const Process& createProcess(uint16_t imageParagraphs);
    // The same with a command tail of its own (" B:"), in place of the options' arguments.
    const Process& createProcess(std::string_view commandTail, uint16_t imageParagraphs);

    const Process& process() const { return process_; }

    // `length` bytes of the machine's memory at segment:offset, for a service's buffer; one that
    // reaches beyond the memory is a Fault that names `what`.
    uint8_t* memoryAt(Segment segment, uint16_t offset, uint32_t length, const char* what);

    // The services. Failures come back as DOS reports them; a Fault means the machine stops.
    void displayString(const std::string& bytes);  // 21h/09h
    // 21h/09h for a text that the program holds in its own memory (the hosted front door): every
    // byte before the first '$'. A text with no '$' within 64 KiB is a Fault, as in the machine.
    void displayDollarString(const char* text);
    uint8_t readKey();                                                               // 21h/07h
    DosVersion getVersion();                                                         // 21h/30h
    AllocationResult resizeMemoryBlock(Segment block, uint16_t paragraphs);          // 21h/4Ah
    AllocationResult allocateMemory(uint16_t paragraphs);                            // 21h/48h
    FileResult openFile(const std::string& path, uint8_t mode);                      // 21h/3Dh
    SeekResult moveFilePointer(uint16_t handle, uint8_t method, uint32_t distance);  // 21h/42h
    FileResult readFile(uint16_t handle, uint8_t* destination, uint16_t count);      // 21h/3Fh
    FileResult closeFile(uint16_t handle);                                           // 21h/3Eh
    DiskSpace getDiskFreeSpace(uint8_t drive);                                       // 21h/36h
    void diskReset();                                                                // 21h/0Dh
    void terminate(uint8_t exitCode, const char* service);                           // 21h/4Ch, 21h/00h, 20h
    // INT 26h: 0 or the status. A refused call writes nothing; a write that the host fails
    // part-way may have written part of its sectors (FloppyDrive::write).
    uint16_t absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, const uint8_t* source);

    // The register front door: INT `number` with the registers as the program left them (IP
    // already past the INT instruction); returns with them as DOS would leave them at the next
    // instruction. Throws Fault for an interrupt or function this machine does not provide.
    void interrupt(uint8_t number, Registers& registers);

    // Called with the linear address and length of every range of the program's memory that a
    // service writes (21h/3Fh's buffer, INT 26h's flags on the stack), so that a CPU which keeps
    // translated code can drop what it had of that range.
    void setMemoryWriteListener(std::function<void(uint32_t linear, uint32_t bytes)> listener) {
        memoryWritten_ = std::move(listener);
    }

    // The host work that the services have done for the program so far, as the bytes they moved
    // or looked at: bytes displayed (the critical-error prompt too) and read from files, sectors
    // of the diskette images read and written (SectorBytes each), directory entries listed to
    // resolve a path (32 bytes each) and memory control blocks visited (16 bytes each). The CPU
    // front door charges it to the program's instruction budget.
    uint64_t workBytes() const;

    bool terminated() const { return terminated_; }
    uint8_t exitCode() const { return exitCode_; }

private:
    const Process& createProcessBlock(uint16_t minimumParagraphs, uint32_t wantedParagraphs, uint16_t imageParagraphs);
    // Fills the PSP of `created`, its handle table's segment included, with `commandTail`; gives
    // AX as DOS leaves it at the program's start (buildProgramSegmentPrefix).
    uint16_t fillProgramSegmentPrefix(const Process& created, std::string_view commandTail);
    // A .COM program: all of the largest free block, the file's bytes at offset 100h behind the
    // PSP, CS = DS = ES = SS = the PSP's segment, IP = 100h, SP at the segment's end (or the
    // block's, where that is nearer) with a zero word on the stack.
    Registers loadComProgram(const std::vector<uint8_t>& file);
    void dosFunction(Registers& registers);
    void absoluteDiskWriteInterrupt(Registers& registers);
    void written(Segment segment, uint16_t offset, uint32_t length);
    // After each key read: the diskettes whose insertion waits for this key go in.
    void countKey();
    // Whether drive `drive` (0 = A:) exists, with or without a diskette.
    bool driveExists(unsigned drive) const;
    // The critical-error prompt for an empty `drive`, until a key answers it.
    CriticalAnswer askCriticalError(unsigned drive);
    // Asks while `drive` exists and is empty, as DOS's handler does; false when the user aborted.
    bool awaitDiskette(unsigned drive);

    Options options_;
    Memory memory_;
    MemoryChain chain_;
    std::unique_ptr<FileSystem> files_;
    FloppyDrive drives_[2];
    FloppyDrive waiting_[2];  // images outside their empty drive, until insertion
    unsigned keysRead_ = 0;
    Console console_;
    FaultInjector faults_;
    Trace trace_;
    std::string programDosPath_;
    std::string commandTail_;
    Process process_;
    std::function<void(uint32_t, uint32_t)> memoryWritten_;
    bool terminated_ = false;
    uint8_t exitCode_ = 0;
};

}  // namespace machine
