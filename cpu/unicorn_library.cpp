#include "cpu/unicorn_library.h"

#include <dlfcn.h>

#include <string>

namespace cpu::unicorn {

namespace {

// Each member by its symbol's name; a missing one fails the load.
template <typename Function>
bool find(void* handle, const char* name, Function& member) {
    member = reinterpret_cast<Function>(::dlsym(handle, name));
    return member != nullptr;
}

host::Result<Library> open() {
    const std::string cannotLoad = std::string("cannot load the CPU emulator library ") + LibraryName;
    // RTLD_LOCAL: its symbols serve only the calls below, never another library's references.
    void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return host::failure(cannotLoad + ": " + ::dlerror() + " (Debian package libunicorn2)");
    Library library{};
    const bool complete =
        find(handle, "uc_open", library.open) && find(handle, "uc_close", library.close) &&
        find(handle, "uc_strerror", library.strerror) && find(handle, "uc_mem_map_ptr", library.memMapPtr) &&
        find(handle, "uc_ctl", library.control) && find(handle, "uc_hook_add", library.hookAdd) &&
        find(handle, "uc_reg_read", library.regRead) && find(handle, "uc_reg_read_batch", library.regReadBatch) &&
        find(handle, "uc_reg_write_batch", library.regWriteBatch) && find(handle, "uc_emu_start", library.emuStart) &&
        find(handle, "uc_emu_stop", library.emuStop);
    if (!complete) {
        const std::string why = ::dlerror();
        ::dlclose(handle);
        return host::failure(cannotLoad + ": " + why);
    }
    // The handle stays open for the rest of the process: the engine's code lives in it.
    return library;
}

}  // namespace

host::Result<const Library*> load() {
    static const host::Result<Library> loaded = open();
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace cpu::unicorn
