#include "cpu/run_program.h"

#include "cpu/isolation.h"
#include "cpu/terminal.h"
#include "host/descriptor.h"
#include "machine/errors.h"
#include "machine/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace cpu {

namespace {

using machine::Registers;

constexpr uint8_t InterruptInstruction = 0xCD;
constexpr uint8_t BreakpointInstruction = 0xCC;
constexpr uint8_t HaltInstruction = 0xF4;
constexpr uint8_t PushFlagsInstruction = 0x9C;
constexpr uint8_t TwoByteOpcode = 0x0F;
constexpr uint8_t MoveToDebugRegister = 0x23;  // 0F 23 /r: MOV DRn, r32
// Bits 12-15 of FLAGS: always set as an 8086 pushes them, always clear on a 286 in real mode.
constexpr uint16_t HighFlagBits = 0xF000;
// No real-mode address reaches this, so emulation never stops at an "until" address.
constexpr uint64_t UnreachableAddress = 0x200000;
// A DOS program's file is read whole; nothing larger can be one.
constexpr size_t LargestProgramBytes = 64 * 1024 * 1024;
// The longest run of prefixes in front of an opcode that the CPU accepts.
constexpr unsigned LongestInstructionBytes = 15;

std::string where(uint16_t segment, uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
    return text;
}

const char* exceptionName(uint32_t number) {
    switch (number) {
    case 0: return "divide error";
    case 1: return "single step";
    case 4: return "overflow";
    case 5: return "bound range exceeded";
    case 6: return "invalid opcode";
    case 7: return "no coprocessor";
    case 8: return "double fault";
    case 12: return "stack fault";
    case 13: return "general protection fault";
    default: return "exception";
    }
}

struct Session {
    machine::Machine& machine;
    uc_engine* engine;
    Whereabouts& whereabouts;
    CpuModel cpu;
    uint64_t limit;
    uint64_t executed = 0;
    std::optional<std::string> fault;
    std::optional<std::string> traceFailure;
    bool pushedFlagsPending = false;
    std::optional<std::string> memoryFault;
    uint16_t startStackSegment = 0;
    uint16_t lowestStackPointer = 0;
};

bool isPrefix(uint8_t byte) {
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:  // segment overrides
    case 0x66: case 0x67:                                                // operand and address size
    case 0xF0: case 0xF2: case 0xF3:                                     // LOCK, REPNE, REP
        return true;
    default:
        return false;
    }
}


uint16_t read16(uc_engine* engine, int reg) {
    // A 16-bit register is read into a 16-bit variable: Unicorn writes only two bytes.
    uint16_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}

uint32_t read32(uc_engine* engine, int reg) {
    uint32_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}

// Unicorn 2.0 leaves the linear address (CS * 16 + IP) in EIP when it stops on its instruction
// count or on a memory fault; every other way of stopping leaves IP itself. This is the offset.
uint16_t instructionOffset(uc_engine* engine) {
    const uint32_t linear = read32(engine, UC_X86_REG_EIP);
    return uint16_t(linear - uint32_t(read16(engine, UC_X86_REG_CS)) * 16u);
}

Registers readRegisters(uc_engine* engine) {
    Registers registers;
    registers.eax = read32(engine, UC_X86_REG_EAX);
    registers.ebx = read32(engine, UC_X86_REG_EBX);
    registers.ecx = read32(engine, UC_X86_REG_ECX);
    registers.edx = read32(engine, UC_X86_REG_EDX);
    registers.esi = read32(engine, UC_X86_REG_ESI);
    registers.edi = read32(engine, UC_X86_REG_EDI);
    registers.ebp = read32(engine, UC_X86_REG_EBP);
    registers.esp = read32(engine, UC_X86_REG_ESP);
    registers.cs = read16(engine, UC_X86_REG_CS);
    registers.ds = read16(engine, UC_X86_REG_DS);
    registers.es = read16(engine, UC_X86_REG_ES);
    registers.ss = read16(engine, UC_X86_REG_SS);
    registers.ip = read16(engine, UC_X86_REG_IP);
    registers.flags = read16(engine, UC_X86_REG_FLAGS);
    return registers;
}

void writeRegisters(uc_engine* engine, const Registers& registers) {
    const std::pair<int, uint32_t> wide[] = {
        {UC_X86_REG_EAX, registers.eax}, {UC_X86_REG_EBX, registers.ebx}, {UC_X86_REG_ECX, registers.ecx},
        {UC_X86_REG_EDX, registers.edx}, {UC_X86_REG_ESI, registers.esi}, {UC_X86_REG_EDI, registers.edi},
        {UC_X86_REG_EBP, registers.ebp}, {UC_X86_REG_ESP, registers.esp}};
    for (const auto& [reg, value] : wide) uc_reg_write(engine, reg, &value);
    const std::pair<int, uint16_t> narrow[] = {{UC_X86_REG_DS, registers.ds}, {UC_X86_REG_ES, registers.es},
                                               {UC_X86_REG_SS, registers.ss}, {UC_X86_REG_FLAGS, registers.flags}};
    for (const auto& [reg, value] : narrow) uc_reg_write(engine, reg, &value);
}

void stop(Session& session, std::string message) {
    if (!session.fault) session.fault = std::move(message);
    uc_emu_stop(session.engine);
}

void onInterrupt(uc_engine* engine, uint32_t number, void* user) {
    Session& session = *static_cast<Session*>(user);
    Registers registers = readRegisters(engine);
    const uint8_t* memory = session.machine.memory().data();
    const uint32_t next = machine::linearAddress(registers.cs, registers.ip);

    // An INT instruction leaves IP behind itself; a CPU exception leaves it on the instruction
    // that caused it.
    const bool instruction = next >= 2 && memory[next - 2] == InterruptInstruction && memory[next - 1] == number;
    if (!instruction) {
        char text[80];
        if (number == 3 && next >= 1 && memory[next - 1] == BreakpointInstruction) {
            stop(session, "unsupported interrupt 03h (INT3) at " + where(registers.cs, uint16_t(registers.ip - 1)));
        } else {
            std::snprintf(text, sizeof text, "CPU exception %u (%s) at ", number, exceptionName(number));
            stop(session, text + where(registers.cs, registers.ip));
        }
        return;
    }

    // The call as a reader finds it in a listing: INT 21h/4Ch at 0213:0042.
    char call[48];
    if (number == 0x21) std::snprintf(call, sizeof call, "INT 21h/%02Xh at ", registers.ah());
    else std::snprintf(call, sizeof call, "INT %02Xh at ", number);
    const std::string at = call + where(registers.cs, uint16_t(registers.ip - 2));
    try {
        session.machine.interrupt(uint8_t(number), registers);
    } catch (const machine::OutputError& error) {
        if (!session.traceFailure) session.traceFailure = error.what();
        uc_emu_stop(engine);
        return;
    } catch (const std::exception& error) {
        stop(session, at + ": " + error.what());
        return;
    }
    writeRegisters(engine, registers);
    if (session.machine.terminated()) uc_emu_stop(engine);
}

bool onInvalidMemory(uc_engine* engine, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    Session& session = *static_cast<Session*>(user);
    const char* access = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write"
                         : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "instruction fetch"
                                                                                       : "read";
    char text[120];
    std::snprintf(text, sizeof text, "memory fault: %s of %d byte(s) at linear address 0x%llX, outside the machine's memory",
                  access, size, static_cast<unsigned long long>(address));
    // Where it happened is known once the emulator has stopped (see instructionOffset).
    session.memoryFault = text;
    uc_emu_stop(engine);
    return false;
}

// Where a block of translated code begins: CS only changes between blocks (a far jump, call or
// return, an interrupt), so the position published per instruction gets its segment here.
void onBlock(uc_engine* engine, uint64_t, uint32_t, void* user) {
    static_cast<Session*>(user)->whereabouts.codeSegment.store(read16(engine, UC_X86_REG_CS), std::memory_order_relaxed);
}

// Before each instruction: the instruction limit, the position for a crash report, the
// instructions that are stopped here rather than run, and the 8086's and 286's PUSHF.
void onInstruction(uc_engine* engine, uint64_t address, uint32_t, void* user) {
    Session& session = *static_cast<Session*>(user);
    machine::Memory& memory = session.machine.memory();
    session.whereabouts.linear.store(uint32_t(address), std::memory_order_relaxed);
    const uint16_t stackPointer = read16(engine, UC_X86_REG_SP);
    if (stackPointer < session.lowestStackPointer && read16(engine, UC_X86_REG_SS) == session.startStackSegment)
        session.lowestStackPointer = stackPointer;
    if (session.pushedFlagsPending) {
        // After a PUSHF, the pushed FLAGS get bits 12-15 as those CPUs give them. Unicorn
        // emulates a later CPU, whose real mode keeps them as written.
        session.pushedFlagsPending = false;
        const uint16_t stackSegment = read16(engine, UC_X86_REG_SS), stackPointer = read16(engine, UC_X86_REG_SP);
        uint16_t pushed = memory.word(stackSegment, stackPointer);
        pushed = session.cpu == CpuModel::Intel8086 ? uint16_t(pushed | HighFlagBits) : uint16_t(pushed & ~HighFlagBits);
        memory.setWord(stackSegment, stackPointer, pushed);
    }
    // Stopping from here keeps the instruction from running; its own CS:IP is where it stands.
    const auto here = [&] {
        const uint16_t segment = read16(engine, UC_X86_REG_CS);
        return where(segment, uint16_t(uint32_t(address) - uint32_t(segment) * 16));
    };
    if (++session.executed > session.limit) {
        stop(session, "instruction limit of " + std::to_string(session.limit) + " reached at " + here() +
                          " (a runaway loop?)");
        return;
    }

    const uint8_t* code = memory.data();
    uint32_t at = uint32_t(address);
    const uint32_t end = std::min<uint32_t>(at + LongestInstructionBytes, machine::Memory::SizeBytes - 1);
    while (at < end && isPrefix(code[at])) ++at;
    if (code[at] == HaltInstruction) {
        // Nothing can wake the CPU: there are no hardware interrupts in this machine.
        stop(session, "the program halted the CPU (HLT) at " + here());
    } else if (code[at] == TwoByteOpcode && at + 1 < machine::Memory::SizeBytes && code[at + 1] == MoveToDebugRegister) {
        // Breakpoints that the emulator library would set on itself, and crash.
        stop(session, "a write to a debug register (MOV DRn) at " + here() + ": not supported by this machine");
    } else if (code[at] == PushFlagsInstruction && session.cpu != CpuModel::Intel386) {
        session.pushedFlagsPending = true;
    }
}

RunResult finish(RunResult outcome, const machine::Machine& machine) {
    outcome.output = machine.console().output();
    outcome.outputBytes = machine.console().outputBytes();
    outcome.trace = machine.trace().lines();
    outcome.traceLinesLeftOut = machine.trace().linesLeftOut();
    return outcome;
}

// A run that ended without the program's own terminate call: a setup error or a machine fault,
// each with its own exit status.
RunResult endedWithout(Ending ending, std::string message) {
    RunResult outcome;
    outcome.ending = ending;
    outcome.exitStatus = ending == Ending::SetupError ? SetupErrorStatus : MachineFaultStatus;
    outcome.message = std::move(message);
    return outcome;
}

struct EngineCloser {
    void operator()(uc_engine* engine) const { uc_close(engine); }
};

// The program's file, whole: a regular file of at most LargestProgramBytes, read to its end
// rather than by the size it claims (some files say nothing true of their size). The open does
// not wait for a FIFO's writer; such a file is refused before anything is read from it.
host::Result<std::vector<uint8_t>> readProgram(const std::string& path) {
    const std::string cannotRead = "cannot read the DOS program '" + path + "'";
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NONBLOCK);
    if (!opened) return opened.error().within(cannotRead);
    const host::Result<struct stat> status = opened->status();
    if (!status) return status.error().within(cannotRead);
    if (S_ISDIR(status->st_mode)) return host::failure("'" + path + "' is a folder, not a DOS program");
    if (!S_ISREG(status->st_mode)) return host::failure("'" + path + "' is not a regular file, so not a DOS program");
    const host::Result<std::string> bytes = opened->readToEnd(LargestProgramBytes);
    // The bound is the one error of readToEnd's own, without a system error.
    if (!bytes && bytes.error().systemError == 0) return host::failure("'" + path + "' is too large for a DOS program");
    if (!bytes) return bytes.error().within(cannotRead);
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

RunResult runHere(const machine::Options& options, const Settings& settings, Whereabouts& whereabouts) {
    if (options.programPath.empty()) return endedWithout(Ending::SetupError, "no DOS program given");
    const host::Result<std::vector<uint8_t>> program = readProgram(options.programPath);
    if (!program) return endedWithout(Ending::SetupError, program.error().message);

    // Without scripted keys the user types them on the terminal, if there is one.
    std::optional<TerminalKeyboard> terminal;
    if (!options.keys && ::isatty(STDIN_FILENO)) terminal.emplace();
    std::unique_ptr<machine::Machine> dos;
    try {
        dos = std::make_unique<machine::Machine>(options, terminal ? &*terminal : nullptr);
    } catch (const std::exception& error) {
        return endedWithout(Ending::SetupError, error.what());
    }

    // From here on, a fault keeps what the program wrote and the trace of what it asked.
    const auto machineFault = [&dos](std::string message) {
        return finish(endedWithout(Ending::MachineFault, std::move(message)), *dos);
    };

    Registers entry;
    try {
        entry = dos->loadExecutable(*program);
    } catch (const std::exception& error) {
        return machineFault(std::string(error.what()) + " ('" + options.programPath + "')");
    }

    uc_engine* raw = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &raw) != UC_ERR_OK) return machineFault("cannot start the CPU emulator");
    std::unique_ptr<uc_engine, EngineCloser> engine(raw);
    const uint64_t limit = settings.maxInstructions == 0 ? 1 : settings.maxInstructions;
    Session session{*dos, raw, whereabouts, settings.model, limit, 0, std::nullopt, std::nullopt, false, std::nullopt,
                    entry.ss, entry.sp()};
    if (uc_mem_map_ptr(raw, 0, machine::Memory::SizeBytes, UC_PROT_ALL, dos->memory().data()) != UC_ERR_OK)
        return machineFault("cannot map the machine's memory into the CPU emulator");
    // The CPU keeps translated code, and sees the guest's own writes over it, not the host's: a
    // read into code that already ran must drop what was translated of it. (The loader wrote
    // before the CPU existed: nothing was translated then.)
    dos->setMemoryWriteListener([raw](uint32_t linear, uint32_t length) {
        uc_ctl_remove_cache(raw, uint64_t(linear), uint64_t(linear) + length);
    });

    // The instruction hook counts the instructions itself: Unicorn's own count would stop at
    // the same place, but leaves no way to tell a HLT from the end of the count.
    uc_hook interruptHook, memoryHook, codeHook, blockHook;
    uc_hook_add(raw, &interruptHook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &session, 1, 0);
    uc_hook_add(raw, &memoryHook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalidMemory), &session, 1, 0);
    uc_hook_add(raw, &blockHook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), &session, 1, 0);
    uc_hook_add(raw, &codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(onInstruction), &session, 1, 0);

    writeRegisters(raw, entry);
    const uint16_t codeSegment = entry.cs;
    uc_reg_write(raw, UC_X86_REG_CS, &codeSegment);
    const uint32_t start = machine::linearAddress(entry.cs, entry.ip);
    whereabouts.codeSegment = entry.cs;
    whereabouts.linear = start;
    whereabouts.known = true;
    const uc_err result = uc_emu_start(raw, start, UnreachableAddress, 0, 0);

    RunResult outcome = [&] {
        const uint16_t cs = read16(raw, UC_X86_REG_CS), ip = read16(raw, UC_X86_REG_IP);
        if (session.traceFailure) return finish(endedWithout(Ending::TraceFailed, *session.traceFailure), *dos);
        if (session.fault) return machineFault(*session.fault);
        if (session.memoryFault) return machineFault(*session.memoryFault + " at " + where(cs, instructionOffset(raw)));
        if (dos->terminated()) {
            RunResult exited;
            exited.ending = Ending::Exited;
            exited.exitStatus = dos->exitCode();
            return finish(exited, *dos);
        }
        if (result == UC_ERR_INSN_INVALID) return machineFault("invalid instruction at " + where(cs, ip));
        if (result != UC_ERR_OK)
            return machineFault(std::string("CPU emulator stopped: ") + uc_strerror(result) + " at " + where(cs, ip));
        // Every other way of stopping has its reason; the emulator gave up for one of its own.
        return machineFault("the CPU emulator stopped without a reason at " + where(cs, instructionOffset(raw)));
    }();
    outcome.lowestStackPointer = session.lowestStackPointer;
    return outcome;
}

} // namespace

RunResult runProgram(const machine::Options& options, const Settings& settings) {
    return runInChildProcess([&](Whereabouts& whereabouts) { return runHere(options, settings, whereabouts); });
}

} // namespace cpu
