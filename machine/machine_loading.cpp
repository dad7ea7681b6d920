// Processes and program loading: the environment block, the program's memory block, its PSP,
// and the load image of an MZ executable or a .COM program.
#include "machine/machine.h"

#include "machine/environment.h"
#include "machine/errors.h"
#include "machine/executable.h"
#include "machine/program_segment_prefix.h"

#include <cctype>
#include <cstring>

namespace machine {

using format::ProgramSegmentPrefix;

namespace {

constexpr uint16_t OwnerBeingBuilt = 0x0008;  // DOS's own mark, until the PSP is known
constexpr uint16_t InitialFlags = 0x0202;     // interrupts enabled; bit 1 is always set

}  // namespace

// Reserves memory in two steps: the environment first, at the lowest free place that holds it,
// then the largest free block for the program. The result refers to process_, so the next process
// overwrites what an earlier caller still holds.
const Process& Machine::createProcessBlock(uint16_t minimumParagraphs, uint32_t wantedParagraphs,
                                           uint16_t imageParagraphs) {
    const std::string path = options_.environmentProgramPath ? *options_.environmentProgramPath : programDosPath_;
    const std::vector<uint8_t> environment = buildEnvironment(options_.environmentVariables, options_.version, path);
    if (environment.size() > 32768) throw ConfigurationError("the environment is larger than 32 KiB");
    // Rounds up to whole paragraphs: 1 byte takes 1, 17 bytes take 2, the limit of 32768 takes
    // 2048.
    const uint16_t environmentParagraphs = uint16_t((environment.size() + 15) / 16);

    // The provisional owner is not zero, so the block already counts as used when the program's
    // block is looked for.
    const AllocationResult environmentBlock = chain_.allocate(environmentParagraphs, OwnerBeingBuilt);
    if (environmentBlock.failed) throw Fault("not enough memory for the environment block");
    std::memcpy(memory_.span(environmentBlock.segment, 0, environment.size()), environment.data(), environment.size());

    const AllocationResult programBlock = chain_.allocateLargest(OwnerBeingBuilt);
    if (programBlock.failed || programBlock.largest < minimumParagraphs)
        throw Fault("not enough memory to load the program: it needs " + std::to_string(minimumParagraphs) +
                    " paragraphs, the largest free block has " + std::to_string(programBlock.largest));
    uint16_t blockParagraphs = programBlock.largest;
    if (wantedParagraphs < blockParagraphs) {
        // The minimum wins over a smaller wish: a minimum of 0x30 and a wish of 0x20 give 0x30.
        // The check above has shown that the block holds the minimum, so the resize only gives
        // memory back.
        blockParagraphs = uint16_t(wantedParagraphs < minimumParagraphs ? minimumParagraphs : wantedParagraphs);
        (void)chain_.resize(programBlock.segment, blockParagraphs);
    }

    const Segment psp = programBlock.segment;
    // DOS marks a block's owner with the segment of its PSP. The program's block starts with the
    // PSP and so owns itself; the environment belongs to it too.
    chain_.setOwner(psp, psp);
    chain_.setOwner(environmentBlock.segment, psp);

    process_ = Process{psp, environmentBlock.segment, blockParagraphs, uint16_t(PspParagraphs + imageParagraphs)};
    return process_;
}

// Writes the PSP at the start of the program's block and returns the AX that the program starts
// with.
uint16_t Machine::fillProgramSegmentPrefix(const Process& created, std::string_view commandTail) {
    auto* psp = reinterpret_cast<ProgramSegmentPrefix*>(memory_.span(created.psp, 0, sizeof(ProgramSegmentPrefix)));
    // The second argument is the first segment past the block: a PSP at 0x0100 with 0x200
    // paragraphs gives 0x0300.
    const uint16_t ax = buildProgramSegmentPrefix(*psp, uint16_t(created.psp + created.blockParagraphs),
                                                  created.environment, commandTail);
    // Puts the PSP's segment in the upper half of the far pointer and keeps the offset in the
    // lower half. The OR needs an upper half that is still zero.
    psp->handleTable |= uint32_t(created.psp) << 16;
    return ax;
}

const Process& Machine::createProcess(uint16_t imageParagraphs) { return createProcess(commandTail_, imageParagraphs); }

// Builds a process without loading an image. The tail is checked before anything is allocated, so
// a tail that is too long leaves the chain untouched. The wish of 0xFFFF paragraphs keeps the
// whole largest block.
const Process& Machine::createProcess(std::string_view commandTail, uint16_t imageParagraphs) {
    if (commandTail.size() > LongestCommandTail)
        throw ConfigurationError("a command tail of " + std::to_string(commandTail.size()) +
                                 " characters; DOS takes at most " + std::to_string(LongestCommandTail));
    const uint16_t minimum = uint16_t(PspParagraphs + imageParagraphs);
    const Process& created = createProcessBlock(minimum, 0xFFFF, imageParagraphs);
    fillProgramSegmentPrefix(created, commandTail);
    return created;
}

namespace {

// Compares the last four characters without regard to case. The size check comes first because the
// subtraction would wrap on a shorter name.
bool namesComProgram(const std::string& dosPath) {
    if (dosPath.size() < 4) return false;
    std::string extension = dosPath.substr(dosPath.size() - 4);
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".COM";
}

// Both byte orders of the signature count, "MZ" and "ZM".
bool hasMzSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

}  // namespace

// Copies the file unchanged to offset 0x100 of the PSP's segment; all four segment registers point
// there.
Registers Machine::loadComProgram(const std::vector<uint8_t>& file) {
    constexpr uint32_t ImageOffset = 0x100;
    // 65536 - 256 - 2 = 65278 bytes. A file of that size ends right below offset 0xFFFE, where the
    // zero word goes.
    constexpr uint32_t LargestComBytes = 0x10000 - ImageOffset - 2;  // the stack's zero word at the end
    if (file.size() > LargestComBytes)
        throw Fault("a .COM program of " + std::to_string(file.size()) + " bytes; at most " +
                    std::to_string(LargestComBytes) + " fit its segment");
    const uint16_t imageParagraphs = uint16_t((file.size() + 15) / 16);
    // The extra paragraph leaves room for the stack's word even when the image fills its last
    // paragraph.
    const Process& created = createProcessBlock(uint16_t(PspParagraphs + imageParagraphs + 1), 0xFFFF, imageParagraphs);

    Registers registers;
    registers.setAx(fillProgramSegmentPrefix(created, commandTail_));
    if (!file.empty())
        std::memcpy(memory_.span(created.psp, ImageOffset, uint32_t(file.size())), file.data(), file.size());

    const uint32_t blockBytes = uint32_t(created.blockParagraphs) * 16;
    // The stack starts at the end of the block or of the segment, whichever is lower: 0x200
    // paragraphs give 0x1FFE, 0x1000 or more give 0xFFFE.
    const uint16_t stackTop = uint16_t((blockBytes < 0x10000 ? blockBytes : 0x10000) - 2);
    // A near RET with an otherwise empty stack pops this zero and jumps to offset 0 of the PSP,
    // where DOS keeps an INT 20h.
    memory_.setWord(created.psp, stackTop, 0);
    registers.cs = registers.ds = registers.es = registers.ss = created.psp;
    registers.ip = ImageOffset;
    registers.setSp(stackTop);
    registers.flags = InitialFlags;
    return registers;
}

Registers Machine::loadExecutable(const std::vector<uint8_t>& file) {
    // The name alone does not decide: a file named .COM that carries the signature is loaded as an
    // executable.
    if (namesComProgram(programDosPath_) && !hasMzSignature(file)) return loadComProgram(file);
    const Executable executable = parseExecutable(file);
    const ExecutableHeader& header = executable.header;
    const uint16_t imageParagraphs = executable.imageParagraphs();
    // Summed in 32 bits so that a large header value cannot wrap and pass the check below.
    const uint32_t minimum = uint32_t(PspParagraphs) + imageParagraphs + header.minimumParagraphs;
    if (minimum > 0xFFFF)
        throw Fault("not enough memory to load the program: it needs " + std::to_string(minimum) + " paragraphs");
    // May exceed 0xFFFF; createProcessBlock then leaves the block at its full size.
    const uint32_t wanted = uint32_t(PspParagraphs) + imageParagraphs + header.maximumParagraphs;
    const Process& created = createProcessBlock(uint16_t(minimum), wanted, imageParagraphs);

    Registers registers;
    registers.setAx(fillProgramSegmentPrefix(created, commandTail_));

    const Segment loadSegment = Segment(created.psp + PspParagraphs);
    std::memcpy(memory_.span(loadSegment, 0, executable.imageBytes), file.data() + executable.imageOffset,
                executable.imageBytes);
    for (const Relocation& entry : executable.relocations) {
        // Entries count from the start of the image. With the load segment 0x0110, entry 0002:0005
        // lies at 0x1100 + 0x20 + 5 = 0x1125; a word 0x0003 there becomes 0x0113.
        const uint32_t at = linearAddress(loadSegment, 0) + uint32_t(entry.segment) * 16 + entry.offset;
        uint8_t* word = memory_.span(at, 2);
        const uint16_t value = uint16_t((word[0] | (word[1] << 8)) + loadSegment);
        word[0] = uint8_t(value);
        word[1] = uint8_t(value >> 8);
    }

    // The header's segments are relative to the image, and the sum wraps at 16 bits: 0xFFF0 with
    // the load segment 0x0110 gives 0x0100.
    registers.cs = Segment(loadSegment + header.codeSegment);
    registers.ip = header.instructionPointer;
    registers.ss = Segment(loadSegment + header.stackSegment);
    registers.setSp(header.stackPointer);
    // DS and ES point at the PSP, not at the image; through them the program reaches its command
    // tail and environment.
    registers.ds = registers.es = created.psp;
    registers.flags = InitialFlags;
    return registers;
}

}  // namespace machine
