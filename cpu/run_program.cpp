#include "cpu/run_program.h"

#include "cpu/isolation.h"
#include "cpu/terminal.h"
#include "cpu/unicorn_library.h"
#include "host/descriptor.h"
#include "host/report_text.h"
#include "machine/errors.h"
#include "machine/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

namespace cpu {

namespace {

using machine::Registers;

// The emulator library's calls, once runHere has opened it (in the child process of the run).
const unicorn::Library* emulator = nullptr;

constexpr uint8_t InterruptInstruction = 0xCD;
constexpr uint8_t BreakpointInstruction = 0xCC;
constexpr uint8_t MoveToDebugRegister = 0x23;  // 0F 23 /r: MOV DRn, r32
// Bits 12-15 of FLAGS: always set as an 8086 pushes them, always clear on a 286 in real mode.
constexpr uint16_t HighFlagBits = 0xF000;
// No real-mode address reaches this, so emulation never stops at an "until" address.
constexpr uint64_t UnreachableAddress = 0x200000;
// A DOS program's file is read whole; nothing larger can be one.
constexpr size_t LargestProgramBytes = size_t{64} * 1024 * 1024;
// The longest instruction that the CPU accepts, prefixes included.
constexpr uint32_t LongestInstructionBytes = 15;

// What the instruction hook looks at in an instruction's first byte. Almost every instruction
// is Ordinary, and costs the hook one look-up in this table.
enum class Opcode : uint8_t {
    Ordinary,
    Prefix,       // a segment override, an operand or address size, LOCK, REP: the opcode follows
    Halt,         // HLT: nothing could wake the CPU (this machine has no hardware interrupts)
    TwoByte,      // 0F: MOV DRn among others
    PushFlags,    // PUSHF: its bits 12-15 depend on the CPU model
    FarTransfer,  // JMP FAR, CALL FAR, RETF, IRET: CS changes
    Group5,       // FF: a far CALL or JMP through memory (/3, /5) among others
};

constexpr std::array<Opcode, 256> opcodeTable() {
    std::array<Opcode, 256> table{};
    for (uint8_t prefix : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3})
        table[prefix] = Opcode::Prefix;
    table[0xF4] = Opcode::Halt;
    table[0x0F] = Opcode::TwoByte;
    table[0x9C] = Opcode::PushFlags;
    for (uint8_t far : {0xEA, 0x9A, 0xCA, 0xCB, 0xCF}) table[far] = Opcode::FarTransfer;
    table[0xFF] = Opcode::Group5;
    return table;
}
constexpr std::array<Opcode, 256> Opcodes = opcodeTable();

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
    Session(machine::Machine& dos, uc_engine* cpu, Whereabouts& published, const Settings& settings)
        : machine(dos), engine(cpu), whereabouts(published), memory(dos.memory().data()), model(settings.model),
          stack(settings.stack), limit(settings.maxInstructions == 0 ? 1 : settings.maxInstructions),
          workSeen(dos.workBytes()) {}

    machine::Machine& machine;
    uc_engine* engine;
    Whereabouts& whereabouts;
    const uint8_t* memory;  // the machine's memory, as the CPU sees it
    CpuModel model;
    StackDepth stack;
    uint64_t limit;
    // The budget spent: the instructions begun, and the host work of the DOS calls.
    uint64_t spent = 0;
    uint64_t charged = 0;  // the part of `spent` that is host work
    uint64_t workSeen;     // machine.workBytes() when it was last charged
    // What the instruction before asked of the next one's hook: PUSHF's flags to mend, CS to
    // publish after a far transfer.
    bool pushedFlagsPending = false;
    bool codeSegmentMayChange = false;
    std::optional<std::string> fault;
    std::optional<std::string> traceFailure;
    std::optional<std::string> interrupted;
    std::optional<std::string> memoryFault;
    uint16_t startStackSegment = 0;
    uint16_t lowestStackPointer = 0;
};

uint16_t read16(uc_engine* engine, int reg) {
    // A 16-bit register is read into a 16-bit variable: Unicorn writes only two bytes.
    uint16_t value = 0;
    emulator->regRead(engine, reg, &value);
    return value;
}

uint32_t read32(uc_engine* engine, int reg) {
    uint32_t value = 0;
    emulator->regRead(engine, reg, &value);
    return value;
}

// Unicorn 2.0 leaves the linear address (CS * 16 + IP) in EIP when it stops on a memory fault;
// every other way of stopping leaves IP itself. This is the offset.
uint16_t instructionOffset(uc_engine* engine) {
    const uint32_t linear = read32(engine, UC_X86_REG_EIP);
    return uint16_t(linear - uint32_t(read16(engine, UC_X86_REG_CS)) * 16u);
}

// The registers that the services see, read in one call: the wide ones, then the 16-bit ones
// (each read into a uint16_t, see read16). No service looks at ESI, EDI or EBP: they stay as
// the program left them.
constexpr int WideRegisters[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESP};
constexpr uint32_t Registers::*WideFields[] = {&Registers::eax, &Registers::ebx, &Registers::ecx, &Registers::edx,
                                               &Registers::esp};
constexpr int NarrowRegisters[] = {UC_X86_REG_DS,    UC_X86_REG_ES, UC_X86_REG_SS,
                                   UC_X86_REG_FLAGS, UC_X86_REG_CS, UC_X86_REG_IP};
constexpr uint16_t Registers::*NarrowFields[] = {&Registers::ds,    &Registers::es, &Registers::ss,
                                                 &Registers::flags, &Registers::cs, &Registers::ip};
constexpr size_t WideCount = std::size(WideRegisters), NarrowCount = std::size(NarrowRegisters);
// CS and IP come last and are never written: no service moves either (the CPU has moved IP
// past the INT already).
constexpr size_t WrittenNarrowCount = NarrowCount - 2;

Registers readRegisters(uc_engine* engine) {
    Registers registers;
    int ids[WideCount + NarrowCount];
    void* values[WideCount + NarrowCount];
    for (size_t index = 0; index < WideCount; ++index) {
        ids[index] = WideRegisters[index];
        values[index] = &(registers.*WideFields[index]);
    }
    for (size_t index = 0; index < NarrowCount; ++index) {
        ids[WideCount + index] = NarrowRegisters[index];
        values[WideCount + index] = &(registers.*NarrowFields[index]);
    }
    emulator->regReadBatch(engine, ids, values, int(WideCount + NarrowCount));
    return registers;
}

// Writes `after` but CS and IP: every register, or only those that differ from `before`.
[[nodiscard]] uc_err writeRegisters(uc_engine* engine, Registers& after, const Registers* before = nullptr) {
    int ids[WideCount + WrittenNarrowCount];
    void* values[WideCount + WrittenNarrowCount];
    int changed = 0;
    for (size_t index = 0; index < WideCount; ++index) {
        if (before && before->*WideFields[index] == after.*WideFields[index]) continue;
        ids[changed] = WideRegisters[index];
        values[changed++] = &(after.*WideFields[index]);
    }
    for (size_t index = 0; index < WrittenNarrowCount; ++index) {
        if (before && before->*NarrowFields[index] == after.*NarrowFields[index]) continue;
        ids[changed] = NarrowRegisters[index];
        values[changed++] = &(after.*NarrowFields[index]);
    }
    return changed > 0 ? emulator->regWriteBatch(engine, ids, values, changed) : UC_ERR_OK;
}

void stop(Session& session, std::string message) {
    if (!session.fault) session.fault = std::move(message);
    emulator->emuStop(session.engine);
}

// The budget is spent: the program stops at `segment`:`offset`, the instruction it would run next.
void stopAtLimit(Session& session, uint16_t segment, uint16_t offset) {
    std::string message =
        "instruction limit of " + std::to_string(session.limit) + " reached at " + where(segment, offset);
    if (session.charged == 0) message += " (a runaway loop?)";
    else message += " (" + std::to_string(session.charged) + " charged for the host work of DOS calls)";
    stop(session, std::move(message));
}

// After a DOS call: its host work, charged to the budget.
void charge(Session& session, const Registers& registers) {
    const uint64_t work = session.machine.workBytes();
    const uint64_t cost = (work - session.workSeen) * InstructionsPerWorkByte;
    session.workSeen = work;
    session.spent += cost;
    session.charged += cost;
    if (session.spent > session.limit) stopAtLimit(session, registers.cs, registers.ip);
}

void onInterrupt(uc_engine* engine, uint32_t number, void* user) {
    Session& session = *static_cast<Session*>(user);
    const Registers before = readRegisters(engine);
    Registers registers = before;
    const uint8_t* memory = session.memory;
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
    const auto call = [&] {
        char text[48];
        if (number == 0x21) std::snprintf(text, sizeof text, "INT 21h/%02Xh at ", before.ah());
        else std::snprintf(text, sizeof text, "INT %02Xh at ", number);
        return text + where(before.cs, uint16_t(before.ip - 2));
    };
    try {
        session.machine.interrupt(uint8_t(number), registers);
    } catch (const machine::OutputError& error) {
        if (!session.traceFailure) session.traceFailure = error.what();
        emulator->emuStop(engine);
        return;
    } catch (const machine::Interrupted& error) {
        if (!session.interrupted) session.interrupted = std::string(error.what()) + " during " + call();
        emulator->emuStop(engine);
        return;
    } catch (const std::exception& error) {
        stop(session, call() + ": " + error.what());
        return;
    }
    if (const uc_err written = writeRegisters(engine, registers, &before); written != UC_ERR_OK) {
        stop(session, call() + ": the CPU emulator did not take the registers back: " + emulator->strerror(written));
        return;
    }
    if (session.machine.terminated()) {
        emulator->emuStop(engine);
        return;
    }
    charge(session, registers);
}

bool onInvalidMemory(uc_engine* engine, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    Session& session = *static_cast<Session*>(user);
    const char* access = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT   ? "write"
                         : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "instruction fetch"
                                                                                      : "read";
    char text[120];
    std::snprintf(text, sizeof text,
                  "memory fault: %s of %d byte(s) at linear address 0x%llX, outside the machine's memory", access, size,
                  static_cast<unsigned long long>(address));
    // Where it happened is known once the emulator has stopped (see instructionOffset).
    session.memoryFault = text;
    emulator->emuStop(engine);
    return false;
}

// What the instruction before this one left to do once it had run.
void afterInstruction(Session& session) {
    uc_engine* engine = session.engine;
    if (session.codeSegmentMayChange) {
        session.codeSegmentMayChange = false;
        session.whereabouts.codeSegment.store(read16(engine, UC_X86_REG_CS), std::memory_order_relaxed);
    }
    if (session.pushedFlagsPending) {
        // The pushed FLAGS get bits 12-15 as those CPUs give them. Unicorn emulates a later CPU,
        // whose real mode keeps them as written.
        session.pushedFlagsPending = false;
        machine::Memory& memory = session.machine.memory();
        const uint16_t stackSegment = read16(engine, UC_X86_REG_SS), stackPointer = read16(engine, UC_X86_REG_SP);
        uint16_t pushed = memory.word(stackSegment, stackPointer);
        pushed =
            session.model == CpuModel::Intel8086 ? uint16_t(pushed | HighFlagBits) : uint16_t(pushed & ~HighFlagBits);
        memory.setWord(stackSegment, stackPointer, pushed);
    }
}

// An instruction whose first byte is not Ordinary: past its prefixes, one that is stopped here
// rather than run, or one that leaves work for the next instruction's hook.
void inspect(Session& session, uint32_t address, uint32_t size) {
    const uint8_t* code = session.memory;
    const uint32_t end =
        std::min<uint32_t>(address + std::min(size, LongestInstructionBytes), machine::Memory::SizeBytes);
    uint32_t at = address;
    while (at + 1 < end && Opcodes[code[at]] == Opcode::Prefix) ++at;
    const uint8_t second = at + 1 < end ? code[at + 1] : 0;
    // Stopping from the hook keeps the instruction from running; its own CS:IP is where it stands.
    const auto here = [&] {
        const uint16_t segment = read16(session.engine, UC_X86_REG_CS);
        return where(segment, uint16_t(address - uint32_t(segment) * 16));
    };
    switch (Opcodes[code[at]]) {
    case Opcode::Halt: stop(session, "the program halted the CPU (HLT) at " + here()); break;
    case Opcode::TwoByte:
        // Breakpoints that the emulator library would set on itself, and crash.
        if (second == MoveToDebugRegister)
            stop(session, "a write to a debug register (MOV DRn) at " + here() + ": not supported by this machine");
        break;
    case Opcode::PushFlags: session.pushedFlagsPending = session.model != CpuModel::Intel386; break;
    case Opcode::FarTransfer: session.codeSegmentMayChange = true; break;
    case Opcode::Group5: {
        const unsigned operation = (second >> 3) & 7;
        session.codeSegmentMayChange = operation == 3 || operation == 5;
        break;
    }
    case Opcode::Ordinary:
    case Opcode::Prefix: break;
    }
}

void measureStack(Session& session) {
    int ids[] = {UC_X86_REG_SS, UC_X86_REG_SP};
    uint16_t stackSegment = 0, stackPointer = 0;
    void* values[] = {&stackSegment, &stackPointer};
    emulator->regReadBatch(session.engine, ids, values, 2);
    if (stackPointer < session.lowestStackPointer && stackSegment == session.startStackSegment)
        session.lowestStackPointer = stackPointer;
}

// Before each instruction: the budget, the position for a crash report, and the few instructions
// that need more (inspect). It does as little as it can: it runs for every instruction.
void onInstruction(uc_engine*, uint64_t address, uint32_t size, void* user) {
    Session& session = *static_cast<Session*>(user);
    if (session.pushedFlagsPending || session.codeSegmentMayChange) afterInstruction(session);
    if (++session.spent > session.limit) {
        const uint16_t segment = read16(session.engine, UC_X86_REG_CS);
        stopAtLimit(session, segment, uint16_t(uint32_t(address) - uint32_t(segment) * 16));
        return;
    }
    session.whereabouts.linear.store(uint32_t(address), std::memory_order_relaxed);
    if (session.stack == StackDepth::Measured) measureStack(session);
    if (Opcodes[session.memory[address]] != Opcode::Ordinary) inspect(session, uint32_t(address), size);
}

RunResult finish(RunResult outcome, const machine::Machine& machine) {
    outcome.output = machine.console().output();
    outcome.outputBytes = machine.console().outputBytes();
    outcome.trace = machine.trace().lines();
    outcome.traceLinesLeftOut = machine.trace().linesLeftOut();
    return outcome;
}

// A run that ended without the program's own terminate call, with the exit status of its kind.
RunResult endedWithout(Ending ending, std::string message) {
    RunResult outcome;
    outcome.ending = ending;
    outcome.exitStatus = ending == Ending::SetupError    ? SetupErrorStatus
                         : ending == Ending::Interrupted ? InterruptedStatus
                                                         : MachineFaultStatus;
    outcome.message = std::move(message);
    return outcome;
}

struct EngineCloser {
    void operator()(uc_engine* engine) const { emulator->close(engine); }
};

// The program's file, whole: a regular file of at most LargestProgramBytes, read to its end
// rather than by the size it claims (some files say nothing true of their size). The open does
// not wait for a FIFO's writer; such a file is refused before anything is read from it.
host::Result<std::vector<uint8_t>> readProgram(const std::string& path) {
    const std::string name = host::quoted(path);
    const std::string cannotRead = "cannot read the DOS program " + name;
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NONBLOCK);
    if (!opened) return opened.error().within(cannotRead);
    const host::Result<struct stat> status = opened->status();
    if (!status) return status.error().within(cannotRead);
    if (S_ISDIR(status->st_mode)) return host::failure(name + " is a folder, not a DOS program");
    if (!S_ISREG(status->st_mode)) return host::failure(name + " is not a regular file, so not a DOS program");
    const host::Result<std::string> bytes = opened->readToEnd(LargestProgramBytes);
    // The bound is the one error of readToEnd's own, without a system error.
    if (!bytes && bytes.error().systemError == 0) return host::failure(name + " is too large for a DOS program");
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
        return machineFault(std::string(error.what()) + " (" + host::quoted(options.programPath) + ")");
    }

    const host::Result<const unicorn::Library*> library = unicorn::load();
    if (!library) return endedWithout(Ending::SetupError, library.error().message);
    emulator = *library;
    uc_engine* raw = nullptr;
    if (emulator->open(UC_ARCH_X86, UC_MODE_16, &raw) != UC_ERR_OK)
        return machineFault("cannot start the CPU emulator");
    std::unique_ptr<uc_engine, EngineCloser> engine(raw);
    Session session(*dos, raw, whereabouts, settings);
    session.startStackSegment = entry.ss;
    session.lowestStackPointer = entry.sp();
    if (emulator->memMapPtr(raw, 0, machine::Memory::SizeBytes, UC_PROT_ALL, dos->memory().data()) != UC_ERR_OK)
        return machineFault("cannot map the machine's memory into the CPU emulator");
    // The CPU keeps translated code, and sees the guest's own writes over it, not the host's: a
    // read into code that already ran must drop what was translated of it. (The loader wrote
    // before the CPU existed: nothing was translated then.)
    dos->setMemoryWriteListener([raw](uint32_t linear, uint32_t length) {
        emulator->control(raw, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t(linear), uint64_t(linear) + length);
    });

    // The instruction hook counts the budget itself, rather than Unicorn's own count: the work
    // of a DOS call is charged in the middle of a run, and after a stop Unicorn does not tell
    // how much of its count was used. It is also where a HLT or a MOV DRn is stopped before it
    // runs, which a stop on the count could not tell apart.
    // Without any of its hooks the program would run unserved, unbounded or unwatched: none is
    // started then.
    uc_hook interruptHook, memoryHook, codeHook;
    if (emulator->hookAdd(raw, &interruptHook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &session, 1, 0) !=
            UC_ERR_OK ||
        emulator->hookAdd(raw, &memoryHook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalidMemory), &session, 1,
                          0) != UC_ERR_OK ||
        emulator->hookAdd(raw, &codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(onInstruction), &session, 1, 0) !=
            UC_ERR_OK)
        return machineFault("cannot hook the DOS machine into the CPU emulator");

    int startOnly[] = {UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_CS};
    void* startValues[] = {&entry.esi, &entry.edi, &entry.ebp, &entry.cs};
    if (writeRegisters(raw, entry) != UC_ERR_OK ||
        emulator->regWriteBatch(raw, startOnly, startValues, int(std::size(startOnly))) != UC_ERR_OK)
        return machineFault("cannot set the program's registers in the CPU emulator");
    const uint32_t startAddress = machine::linearAddress(entry.cs, entry.ip);
    whereabouts.codeSegment = entry.cs;
    whereabouts.linear = startAddress;
    whereabouts.known = true;
    const uc_err result = emulator->emuStart(raw, startAddress, UnreachableAddress, 0, 0);

    RunResult outcome = [&] {
        const uint16_t cs = read16(raw, UC_X86_REG_CS), ip = read16(raw, UC_X86_REG_IP);
        if (session.traceFailure) return finish(endedWithout(Ending::TraceFailed, *session.traceFailure), *dos);
        if (session.interrupted) return finish(endedWithout(Ending::Interrupted, *session.interrupted), *dos);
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
            return machineFault(std::string("CPU emulator stopped: ") + emulator->strerror(result) + " at " +
                                where(cs, ip));
        // Every other way of stopping has its reason; the emulator gave up for one of its own.
        return machineFault("the CPU emulator stopped without a reason at " + where(cs, instructionOffset(raw)));
    }();
    if (settings.stack == StackDepth::Measured) outcome.lowestStackPointer = session.lowestStackPointer;
    return outcome;
}

}  // namespace

std::string where(uint16_t segment, uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
    return text;
}

RunResult runProgram(const machine::Options& options, const Settings& settings) {
    return runInChildProcess([&](Whereabouts& whereabouts) { return runHere(options, settings, whereabouts); });
}

}  // namespace cpu
