// The register front door of the machine's services: INT 20h, INT 21h and INT 26h with DOS's
// register conventions. Each case hands over to the typed service in machine_services.cpp.
#include "machine/dos_errors.h"
#include "machine/errors.h"
#include "machine/machine.h"

#include <cstdio>
#include <cstring>

namespace machine {

namespace {

constexpr uint32_t SegmentBytes = 0x10000;
constexpr uint16_t LongestPathBytes = 128;

void succeed(Registers& registers) { registers.setCarry(false); }

void fail(Registers& registers, uint16_t error) {
    registers.setAx(error);
    registers.setCarry(true);
}

// A file service that answers in AX: the error code with CF set, or the handle or byte count
// with CF clear.
void answerInAx(Registers& registers, const FileResult& result) {
    if (result.failed) {
        fail(registers, result.value);
    } else {
        registers.setAx(result.value);
        succeed(registers);
    }
}

}  // namespace

uint8_t* Machine::memoryAt(Segment segment, uint16_t offset, uint32_t length, const char* what) {
    uint8_t* bytes = memory_.span(segment, offset, length);
    if (bytes == nullptr) {
        char text[120];
        std::snprintf(text, sizeof text, "%s at %04X:%04X (%u bytes) reaches beyond the machine's memory", what,
                      segment, offset, length);
        throw Fault(text);
    }
    return bytes;
}

void Machine::written(Segment segment, uint16_t offset, uint32_t length) {
    if (memoryWritten_ && length > 0) memoryWritten_(linearAddress(segment, offset), length);
}

void Machine::interrupt(uint8_t number, Registers& registers) {
    switch (number) {
    case 0x20:  // 20h Terminate Program
        terminate(0, "20h");
        return;
    case 0x21: dosFunction(registers); return;
    case 0x26:  // 26h Absolute Disk Write
        absoluteDiskWriteInterrupt(registers);
        return;
    default: throw Fault("unsupported interrupt");
    }
}

void Machine::dosFunction(Registers& registers) {
    switch (registers.ah()) {
    case 0x00:  // 21h/00h Terminate Program
        terminate(0, "21h/00h");
        return;

    case 0x07:  // 21h/07h Direct Console Input Without Echo
        registers.setAl(readKey());
        return;

    case 0x09: {  // 21h/09h Display String
        // DOS walks DS:DX up to the '$', wrapping within the segment (which lies whole in the
        // memory, FFFF:FFFF included).
        const char* segment = reinterpret_cast<const char*>(memory_.data()) + linearAddress(registers.ds, 0);
        const size_t start = registers.dx();
        const void* dollar = std::memchr(segment + start, '$', SegmentBytes - start);
        std::string text;
        if (dollar != nullptr) {
            text.assign(segment + start, static_cast<const char*>(dollar));
        } else {
            dollar = std::memchr(segment, '$', start);
            if (dollar == nullptr) throw Fault("no '$' ends the text within 64 KiB of DS:DX");
            text.reserve(SegmentBytes - start + size_t(static_cast<const char*>(dollar) - segment));
            text.assign(segment + start, SegmentBytes - start);
            text.append(segment, static_cast<const char*>(dollar));
        }
        displayString(text);
        registers.setAl('$');
        return;
    }

    case 0x0D:  // 21h/0Dh Disk Reset
        diskReset();
        return;

    case 0x30: {  // 21h/30h Get DOS Version
        const DosVersion version = getVersion();
        registers.setAl(version.major);
        registers.setAh(version.minor);
        registers.setBh(0xFF);  // OEM number: none in particular
        registers.setBl(0);
        registers.setCx(0);
        return;
    }

    case 0x36: {  // 21h/36h Get Disk Free Space
        const DiskSpace space = getDiskFreeSpace(registers.dl());
        registers.setAx(space.sectorsPerCluster);
        if (space.valid()) {
            registers.setBx(space.freeClusters);
            registers.setCx(space.bytesPerSector);
            registers.setDx(space.totalClusters);
        }
        return;
    }

    case 0x3D: {  // 21h/3Dh Open File
        std::string path;
        bool ended = false;
        for (uint16_t index = 0; index < LongestPathBytes && !ended; ++index) {
            const uint8_t byte = memory_.byte(registers.ds, uint16_t(registers.dx() + index));
            if (byte == 0) ended = true;
            else path += char(byte);
        }
        if (!ended) {
            // A name that does not end within DOS's longest path cannot name anything.
            const FileResult notFound{true, code(DosError::PathNotFound)};
            trace_.open(path, registers.al(), notFound, Injected::No);
            fail(registers, notFound.value);
            return;
        }
        answerInAx(registers, openFile(path, registers.al()));
        return;
    }

    case 0x3E: {  // 21h/3Eh Close File
        const FileResult result = closeFile(registers.bx());
        if (result.failed) fail(registers, result.value);
        else succeed(registers);
        return;
    }

    case 0x3F: {  // 21h/3Fh Read File or Device
        uint8_t* destination = memoryAt(registers.ds, registers.dx(), registers.cx(), "the buffer DS:DX");
        const FileResult result = readFile(registers.bx(), destination, registers.cx());
        if (!result.failed) written(registers.ds, registers.dx(), result.value);
        answerInAx(registers, result);
        return;
    }

    case 0x42: {  // 21h/42h Move File Pointer
        const uint32_t distance = (uint32_t(registers.cx()) << 16) | registers.dx();
        const SeekResult result = moveFilePointer(registers.bx(), registers.al(), distance);
        if (result.failed) {
            fail(registers, result.error);
        } else {
            registers.setAx(uint16_t(result.position));
            registers.setDx(uint16_t(result.position >> 16));
            succeed(registers);
        }
        return;
    }

    case 0x48: {  // 21h/48h Allocate Memory
        const AllocationResult result = allocateMemory(registers.bx());
        if (result.failed) {
            fail(registers, result.error);
            registers.setBx(result.largest);
        } else {
            registers.setAx(result.segment);
            succeed(registers);
        }
        return;
    }

    case 0x4A: {  // 21h/4Ah Resize Memory Block
        const AllocationResult result = resizeMemoryBlock(registers.es, registers.bx());
        if (result.failed) {
            fail(registers, result.error);
            if (result.error == code(DosError::InsufficientMemory)) registers.setBx(result.largest);
        } else {
            succeed(registers);
        }
        return;
    }

    case 0x4C:  // 21h/4Ch Terminate with Return Code
        terminate(registers.al(), "21h/4Ch");
        return;

    default: throw Fault("unsupported DOS function");
    }
}

void Machine::absoluteDiskWriteInterrupt(Registers& registers) {
    // DOS returns from INT 26h with a far return: the flags that the INT pushed stay on the
    // stack, and the program must remove them. The machine's front doors push nothing, so the
    // caller's flags are pushed here.
    const uint16_t sectors = registers.cx();
    const uint8_t* source =
        memoryAt(registers.ds, registers.bx(), uint32_t(sectors) * FloppyDrive::SectorBytes, "the buffer DS:BX");
    const uint16_t status = absoluteDiskWrite(registers.al(), sectors, registers.dx(), source);

    const uint16_t stackPointer = uint16_t(registers.sp() - 2);
    memory_.setWord(registers.ss, stackPointer, registers.flags);
    written(registers.ss, stackPointer, 2);
    registers.setSp(stackPointer);
    if (status != 0) fail(registers, status);
    else succeed(registers);
}

}  // namespace machine
