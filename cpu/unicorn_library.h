// The CPU emulator library, opened when a run starts rather than linked: only `mervok run` (and
// what runs a DOS program through cpu/run_program.h) loads and relocates it, in the child process
// that runs the program (cpu/isolation.h); every other host command starts without it, and its
// exported symbols (a crc32 among them) never stand in for those of another library.
#pragma once

#include "host/result.h"

#include <unicorn/unicorn.h>

namespace cpu::unicorn {

// The library's file name, of the API major version that these headers declare.
inline constexpr const char* LibraryName = "libunicorn.so.2";
static_assert(UC_API_MAJOR == 2, "the library's name follows the API's major version");

// The calls that the CPU front door makes, by the library's own declarations.
struct Library {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_strerror) strerror;
    decltype(&::uc_mem_map_ptr) memMapPtr;
    decltype(&::uc_ctl) control;
    decltype(&::uc_hook_add) hookAdd;
    decltype(&::uc_reg_read) regRead;
    decltype(&::uc_reg_read_batch) regReadBatch;
    decltype(&::uc_reg_write_batch) regWriteBatch;
    decltype(&::uc_emu_start) emuStart;
    decltype(&::uc_emu_stop) emuStop;
};

// Opens the library (once in a process) and finds each call; the error names the library, what
// the dynamic loader said and the Debian package that holds it.
host::Result<const Library*> load();

}  // namespace cpu::unicorn
