#include "cpu/run_program.h"

#include "machine/errors.h"
#include "machine/machine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace cpu {

namespace {

using machine::Registers;

constexpr uint8_t InterruptInstruction = 0xCD;
constexpr uint8_t BreakpointInstruction = 0xCC;
constexpr uint8_t HaltInstruction = 0xF4;
constexpr uint8_t PushFlagsInstruction = 0x9C;
constexpr uint8_t OperandSizePrefix = 0x66;
// Bits 12-15 of FLAGS: always set as an 8086 pushes them, always clear on a 286 in real mode.
constexpr uint16_t HighFlagBits = 0xF000;
// No real-mode address reaches this, so emulation never stops at an "until" address.
constexpr uint64_t UnreachableAddress = 0x200000;
// A DOS program's file is read whole; nothing larger can be one.
constexpr std::streamsize LargestProgramBytes = 64 * 1024 * 1024;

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
    uc_engine* engine = nullptr;
    std::optional<std::string> fault;
    CpuModel cpu = CpuModel::Intel386;
    bool pushedFlagsPending = false;
    std::optional<std::string> memoryFault;
};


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

// Installed only for the 8086 and the 286: after each PUSHF, the pushed FLAGS get bits 12-15 as
// those CPUs give them. Unicorn emulates a later CPU, whose real mode keeps them as written.
void onInstruction(uc_engine* engine, uint64_t address, uint32_t, void* user) {
    Session& session = *static_cast<Session*>(user);
    machine::Memory& memory = session.machine.memory();
    if (session.pushedFlagsPending) {
        session.pushedFlagsPending = false;
        const uint16_t stackSegment = read16(engine, UC_X86_REG_SS), stackPointer = read16(engine, UC_X86_REG_SP);
        uint16_t pushed = memory.word(stackSegment, stackPointer);
        pushed = session.cpu == CpuModel::Intel8086 ? uint16_t(pushed | HighFlagBits)
                                                              : uint16_t(pushed & ~HighFlagBits);
        memory.setWord(stackSegment, stackPointer, pushed);
    }
    const uint8_t* code = memory.span(uint32_t(address), 2);
    if (code != nullptr &&
        (code[0] == PushFlagsInstruction || (code[0] == OperandSizePrefix && code[1] == PushFlagsInstruction)))
        session.pushedFlagsPending = true;
}

RunResult finish(RunResult outcome, const machine::Machine& machine) {
    outcome.output = machine.console().output();
    outcome.trace = machine.trace().lines();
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

} // namespace

RunResult runProgram(const machine::Options& options, const Settings& settings) {
    if (options.programPath.empty()) return endedWithout(Ending::SetupError, "no DOS program given");
    std::ifstream file(options.programPath, std::ios::binary);
    if (!file)
        return endedWithout(Ending::SetupError, "cannot read the DOS program '" + options.programPath + "'");
    file.seekg(0, std::ios::end);
    if (file.tellg() > LargestProgramBytes)
        return endedWithout(Ending::SetupError, "'" + options.programPath + "' is too large for a DOS program");
    file.seekg(0);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    std::unique_ptr<machine::Machine> dos;
    try {
        dos = std::make_unique<machine::Machine>(options);
    } catch (const std::exception& error) {
        return endedWithout(Ending::SetupError, error.what());
    }

    // From here on, a fault keeps what the program wrote and the trace of what it asked.
    const auto machineFault = [&dos](std::string message) {
        return finish(endedWithout(Ending::MachineFault, std::move(message)), *dos);
    };

    Registers entry;
    try {
        entry = dos->loadExecutable(bytes);
    } catch (const std::exception& error) {
        return machineFault(std::string(error.what()) + " ('" + options.programPath + "')");
    }

    uc_engine* raw = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &raw) != UC_ERR_OK) return machineFault("cannot start the CPU emulator");
    std::unique_ptr<uc_engine, EngineCloser> engine(raw);
    Session session{*dos, raw, std::nullopt, settings.model, false, std::nullopt};
    if (uc_mem_map_ptr(raw, 0, machine::Memory::SizeBytes, UC_PROT_ALL, dos->memory().data()) != UC_ERR_OK)
        return machineFault("cannot map the machine's memory into the CPU emulator");

    uc_hook interruptHook, memoryHook, codeHook;
    uc_hook_add(raw, &interruptHook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &session, 1, 0);
    uc_hook_add(raw, &memoryHook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalidMemory), &session, 1, 0);
    if (settings.model != CpuModel::Intel386)
        uc_hook_add(raw, &codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(onInstruction), &session, 1, 0);

    writeRegisters(raw, entry);
    const uint16_t codeSegment = entry.cs;
    uc_reg_write(raw, UC_X86_REG_CS, &codeSegment);
    const uint64_t limit = settings.maxInstructions == 0 ? 1 : settings.maxInstructions;
    const uc_err result = uc_emu_start(raw, machine::linearAddress(entry.cs, entry.ip), UnreachableAddress, 0, size_t(limit));

    const uint16_t cs = read16(raw, UC_X86_REG_CS), ip = read16(raw, UC_X86_REG_IP);
    if (session.fault) return machineFault(*session.fault);
    if (session.memoryFault) return machineFault(*session.memoryFault + " at " + where(cs, instructionOffset(raw)));
    if (dos->terminated()) {
        RunResult outcome;
        outcome.ending = Ending::Exited;
        outcome.exitStatus = dos->exitCode();
        return finish(outcome, *dos);
    }
    if (result == UC_ERR_INSN_INVALID) return machineFault("invalid instruction at " + where(cs, ip));
    if (result != UC_ERR_OK)
        return machineFault(std::string("CPU emulator stopped: ") + uc_strerror(result) + " at " + where(cs, ip));
    const uint32_t next = machine::linearAddress(cs, ip);
    if (next >= 1 && dos->memory().data()[next - 1] == HaltInstruction)
        return machineFault("the program halted the CPU (HLT) at " + where(cs, uint16_t(ip - 1)));
    return machineFault("instruction limit of " + std::to_string(limit) + " reached at " +
                        where(cs, instructionOffset(raw)) + " (a runaway loop?)");
}

} // namespace cpu
