// The machine as it stands before a program is loaded: drive C:, the diskettes, the trace file,
// the interrupt vectors. Its services are in machine_loading.cpp (processes and program
// loading), machine_services.cpp (the typed DOS services) and machine_interrupts.cpp (the
// register front door).
#include "machine/machine.h"

#include "host/folder.h"
#include "host/report_text.h"
#include "machine/errors.h"
#include "machine/program_segment_prefix.h"

#include <sys/stat.h>

namespace machine {

namespace {

constexpr uint16_t BiosSegment = 0xF000;
constexpr uint16_t BiosInterruptReturn = 0xFF53;  // an IRET that every vector points at

}  // namespace

Machine::Machine(const Options& options, Keyboard* keyboard)
    : options_(options), chain_(memory_, FirstControlBlock, MemoryEnd), console_(options_, keyboard),
      faults_(options_.faults) {
    const std::string folder = !options_.directory.empty()     ? options_.directory
                               : !options_.programPath.empty() ? host::folderOf(options_.programPath)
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
        if (options_.checkImage) options_.checkImage(floppy.descriptor(), drive);
        const bool outside = options_.emptyDrive[drive] || options_.insertAfterKey[drive] != 0;
        (outside ? waiting_[drive] : drives_[drive]) = std::move(floppy);
    }

    programDosPath_ = options_.programDosPath;
    if (programDosPath_.empty() && !options_.programPath.empty()) {
        const std::optional<std::string> dosPath = files_->dosPathOf(options_.programPath);
        if (!dosPath)
            throw ConfigurationError("the program " + host::quoted(options_.programPath) +
                                     " does not lie inside the drive C: folder " + host::quoted(folder));
        programDosPath_ = *dosPath;
    }
    if (programDosPath_.empty()) programDosPath_ = "C:\\MERVOK.EXE";

    commandTail_ = machine::commandTail(options_.arguments.data(), options_.arguments.size());
    if (commandTail_.size() > LongestCommandTail)
        throw ConfigurationError("the parameters make a command tail of " + std::to_string(commandTail_.size()) +
                                 " characters; DOS takes at most " + std::to_string(LongestCommandTail));

    // The trace comes last, once every input is known to be usable, and never in place of one.
    trace_.keepLines(options_.keepTraceLines);
    if (!options_.traceFile.empty()) {
        std::vector<host::FileIdentity> inputs;
        for (const std::string& input :
             {options_.programPath, folder, options_.driveImages[0], options_.driveImages[1]}) {
            struct stat status {};
            if (!input.empty() && ::stat(input.c_str(), &status) == 0) inputs.push_back(host::FileIdentity::of(status));
        }
        trace_.openFile(options_.traceFile, inputs, options_.traceLimitBytes, options_.checkTraceFile);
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

}  // namespace machine
