// The trace: one line per service call, in the order the program made them.
//
// Format (stable; tests and other tools parse it). A line is
//
//     SERVICE NAME [KEY=VALUE ...] [-> RESULT] [[injected]]
//
// SERVICE is "21h/XXh" for an INT 21h function (XX its number in upper-case hexadecimal), or
// "20h" / "26h" for those interrupts, or "24h" for DOS's critical-error handling (the prompt for
// an empty drive, machine/critical_error.h, and the end of the program after Abort); an "insert"
// line stands alone: a diskette went into its drive after that many keys. NAME is one lower-case
// word. Numbers are decimal, except segments and INT 26h statuses, which are 0x and four
// upper-case hexadecimal digits. Strings are in double quotes with C escapes
// (\r \n \a \t \" \\ \xHH for other bytes outside 20h-7Eh).
// RESULT is "ok", a bare number, KEY=VALUE pairs, or "error=CODE" (decimal DOS error code) for a
// failed call; "[injected]" ends the line when --fail made the call fail or come back short (a
// write-protected drive refuses for real and is not marked). The lines:
//
//     21h/00h terminate code=0
//     21h/07h key -> 13                      (-> none when no key is left; the run then stops)
//     21h/09h display bytes=24 text="\r\nNormaal einde programma.\r\n"
//     21h/0Dh reset
//     21h/30h version -> 5.0
//     21h/36h diskfree drive=1 -> sectors-per-cluster=2 free=713 bytes-per-sector=512 clusters=713
//     21h/36h diskfree drive=2 -> invalid
//     21h/3Dh open path="C:\\MERVOK.EXE" mode=0 -> handle=5
//     21h/3Dh open path="MERVOK.EXE" mode=0 -> error=2
//     21h/3Eh close handle=5 -> ok
//     21h/3Fh read handle=5 count=9216 -> 9216
//     21h/42h seek handle=5 method=2 offset=0 -> 742208
//     21h/48h allocate paragraphs=576 -> segment=0x1234
//     21h/48h allocate paragraphs=576 -> error=8 largest=100
//     21h/4Ah resize segment=0x0212 paragraphs=291 -> ok
//     21h/4Ah resize segment=0x0212 paragraphs=65535 -> error=8 largest=40000
//     21h/4Ch terminate code=0
//     20h terminate code=0
//     24h critical drive=0 key=102 -> fail  (drive from 0; the answer: abort, retry, ignore, fail)
//     24h critical drive=0 -> none           (no key left; the run then stops)
//     24h terminate code=0                   (Abort: after "21h/36h diskfree drive=1 -> aborted")
//     insert drive=0 after-key=2
//     26h write drive=0 sectors=18 first=36 -> ok
//     26h write drive=0 sectors=18 first=0 -> status=0x0300
//     26h write drive=0 sectors=18 first=0 -> status=0x0802 [injected]
//
// A trace file ends at its size limit (machine::Options::traceLimitBytes) with one line of its
// own, after the last line that fit whole; the calls after it are not traced:
//
//     cut after-line=2917391 limit=67108864
#pragma once

#include "host/descriptor.h"
#include "host/input_file.h"
#include "machine/critical_error.h"
#include "machine/file_system.h"
#include "machine/floppy.h"
#include "machine/memory.h"
#include "machine/options.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace machine {

// Whether the fault plan made the call fail or come back short.
enum class Injected : bool {
    No,
    Yes
};

class Trace {
public:
    // The lines that stay in memory for the run's outcome: the latest ones, up to these bounds.
    static constexpr size_t KeptLines = 4096;
    static constexpr size_t KeptBytes = size_t{1024} * 1024;

    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Creates or empties the trace file `path`, which then takes lines up to `limitBytes` in all.
    // Throws ConfigurationError when it names one of `inputs` (the host files and folder that the
    // run reads, by any name or link), a folder or a block device, or cannot be opened; nothing is
    // changed then. `check`, when set, is asked on the opened file before it is emptied (it throws
    // ConfigurationError to refuse it).
    void openFile(const std::string& path, const std::vector<host::FileIdentity>& inputs,
                  uint64_t limitBytes = DefaultTraceLimitBytes, const std::function<void(int descriptor)>& check = {});
    // Whether lines() keeps the latest lines (the default).
    void keepLines(bool keep) { keepLines_ = keep; }
    // Whether a line would go anywhere: the services make none otherwise.
    bool active() const { return keepLines_ || (file_ && !cut_); }

    // Each line reaches the file at once, so a run that stops, or a CPU emulator that crashes,
    // leaves the trace up to that point. Throws OutputError when the file refuses the line.
    void record(const std::string& line);
    // The latest lines (all of them, unless more than KeptLines or KeptBytes were recorded).
    const std::vector<std::string>& lines() const { return lines_; }
    // How many earlier lines are no longer in lines() (they are in the file, if there is one).
    uint64_t linesLeftOut() const { return linesLeftOut_; }

    // A string in the trace's quoted form.
    static std::string quote(const std::string& bytes);

    // The line of each service, from what it was asked and what it answered.
    void terminate(const char* service, uint8_t exitCode);                    // 21h/4Ch, 21h/00h, 20h
    void key(std::optional<uint8_t> key);                                     // 21h/07h
    void display(const std::string& bytes);                                   // 21h/09h
    void reset();                                                             // 21h/0Dh
    void version(DosVersion version);                                         // 21h/30h
    void diskFree(uint8_t drive, const DiskSpace& space, Injected injected);  // 21h/36h
    void open(const std::string& path, uint8_t mode, const FileResult& result, Injected injected);  // 21h/3Dh
    void close(uint16_t handle, const FileResult& result);                                          // 21h/3Eh
    void read(uint16_t handle, uint16_t count, const FileResult& result, Injected injected);        // 21h/3Fh
    void seek(uint16_t handle, uint8_t method, uint32_t distance, const SeekResult& result,
              Injected injected);                                                           // 21h/42h
    void allocate(uint16_t paragraphs, const AllocationResult& result, Injected injected);  // 21h/48h
    void resize(Segment block, uint16_t paragraphs, const AllocationResult& result);        // 21h/4Ah
    void absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, uint16_t status,
                           Injected injected);  // 26h
    // 21h/36h ended by Abort at the critical-error prompt.
    void diskFreeAborted(uint8_t drive);
    // The critical-error prompt for `drive` (from 0) answered by `key`; neither when no key came.
    void criticalError(unsigned drive, std::optional<uint8_t> key, std::optional<CriticalAnswer> answer);
    // A diskette went into `drive` after `keys` keys had been read.
    void inserted(unsigned drive, unsigned keys);

private:
    host::Descriptor file_;
    std::string path_;
    uint64_t limitBytes_ = 0;
    uint64_t fileBytes_ = 0;
    uint64_t fileLines_ = 0;
    bool cut_ = false;
    bool keepLines_ = true;
    std::vector<std::string> lines_;
    size_t keptBytes_ = 0;
    uint64_t linesLeftOut_ = 0;
};

}  // namespace machine
