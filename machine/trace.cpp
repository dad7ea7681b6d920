/*
 * Turns service calls into text lines and hands them to record, which keeps the latest ones in
 * memory and appends each to the trace file until its size limit is reached. The service methods
 * first ask active(), so that no text is built when neither place would take it. The file is
 * optional; openFile attaches it, and has to run before the first call that should be in it. Once
 * the limit has cut the file, cut_ stops further writes while the lines in memory go on.
 */
#include "machine/trace.h"

#include "host/report_text.h"
#include "machine/dos_errors.h"
#include "machine/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace machine {

namespace {

// Eight bytes are enough: "0x", four digits and the closing null take seven.
std::string segmentText(Segment segment) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", segment);
    return text;
}

const char* mark(Injected injected) { return injected == Injected::Yes ? " [injected]" : ""; }

// Every value passed here is widened to unsigned first, so uint8_t arguments print as numbers and
// not as characters.
std::string number(unsigned value) { return std::to_string(value); }

}  // namespace

void Trace::openFile(const std::string& path, const std::vector<host::FileIdentity>& inputs, uint64_t limitBytes,
                     const std::function<void(int descriptor)>& check) {
    const auto isInput = [&inputs](const struct stat& status) {
        for (const host::FileIdentity& input : inputs)
            if (input.names(status)) return true;
        return false;
    };
    const auto refuse = [&path](const std::string& why) {
        return ConfigurationError("trace file " + host::quoted(path) + ": " + why);
    };
    const char* const InputText = "is an input of the run (the program, a diskette image or the drive C: folder); "
                                  "it is not overwritten";
    // A disk is never a trace file: the lines would land on its first sectors.
    const char* const BlockDeviceText = "is a block device, not a trace file";
    // Checked before the file is opened, and again on what was opened (another name, a link
    // changed in between), before anything is emptied. Not blocking on the open: a FIFO without
    // a reader is refused rather than waited for.
    struct stat status {};
    // A failed stat is no refusal here: the file may simply not exist yet, and the open below
    // creates it or reports why it can't.
    if (::stat(path.c_str(), &status) == 0) {
        if (isInput(status)) throw refuse(InputText);
        if (S_ISDIR(status.st_mode)) throw refuse("is a folder");
        if (S_ISBLK(status.st_mode)) throw refuse(BlockDeviceText);
    }
    // O_TRUNC is left out on purpose of the order here: an existing file must keep its contents
    // until the checks on the descriptor have passed.
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (!opened) throw refuse(opened.error().message);
    const host::Descriptor& file = *opened;
    const host::Result<struct stat> found = file.status();
    // Without a status for the opened file neither test can be made, so a failure to get one
    // refuses the file as well.
    if (!found || isInput(*found) || S_ISBLK(found->st_mode))
        throw refuse(found && S_ISBLK(found->st_mode) ? BlockDeviceText : InputText);
    if (check) check(file.get());
    // Blocking mode comes back for the writes: on a full pipe they then wait, where a non-blocking
    // descriptor would fail with EAGAIN. Only a regular file is emptied, since ftruncate fails on
    // a FIFO or a terminal. The chain stops at the first call that fails, so errno still belongs
    // to that call when the message is made.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (S_ISREG(found->st_mode) && ::ftruncate(file.get(), 0) != 0))
        throw refuse(std::strerror(errno));
    // The members change only after every check has passed, so a refusal leaves the trace as it
    // was. `file` refers into `opened` and must not be used after this move. The byte and line
    // counts and cut_ are not reset here; they belong to one file per Trace.
    file_ = std::move(opened).value();
    path_ = path;
    limitBytes_ = limitBytes;
}

void Trace::record(const std::string& line) {
    if (keepLines_) {
        lines_.push_back(line);
        keptBytes_ += line.size();
        if (lines_.size() > KeptLines || keptBytes_ > KeptBytes) {
            // The older half goes; what stays is still the latest lines in their order.
            size_t drop = lines_.size() / 2;
            // Half of a single line is 0. A lone line longer than KeptBytes is therefore dropped
            // itself, which leaves the list empty.
            if (drop == 0) drop = 1;
            // The sizes have to be taken off before the erase, while the lines still exist;
            // keptBytes_ must equal the sum of the lines kept.
            for (size_t index = 0; index < drop; ++index) keptBytes_ -= lines_[index].size();
            lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(drop));
            linesLeftOut_ += drop;
        }
    }
    if (!file_ || cut_) return;
    std::string text = line + '\n';
    // The subtraction can't wrap: until the cut, only text that fits is added, so fileBytes_ stays
    // at or below the limit. With a limit of 100 and 90 bytes written, a text of 10 bytes with its
    // newline still fits and one of 11 causes the cut.
    if (text.size() > limitBytes_ - fileBytes_) {
        // The line that does not fit whole gives way to the one that says so.
        cut_ = true;
        // fileLines_ doesn't count the rejected line, so it is the number of the last whole one.
        // This closing line is not measured against the limit and may take the file past it.
        text = "cut after-line=" + std::to_string(fileLines_) + " limit=" + std::to_string(limitBytes_) + '\n';
    }
    const host::Status written = file_.writeAll(text.data(), text.size());
    if (!written) {
        const host::Error& error = written.error();
        throw OutputError("the trace file " + host::quoted(path_) + " cannot be written: " +
                          (error.systemError == host::EndedEarly ? "nothing was written" : error.message));
    }
    // Counted only after a successful write. When the write throws, the line is missing from these
    // counts but may already be in lines_.
    fileBytes_ += text.size();
    ++fileLines_;
}

std::string Trace::quote(const std::string& bytes) {
    std::string text = "\"";
    for (char character : bytes) {
        // As a signed char, a byte from 80h up would be negative and give a negative index into
        // Digits below.
        const unsigned char byte = static_cast<unsigned char>(character);
        // Escaping line breaks keeps each call on one line, and escaping quotes and backslashes
        // lets a reader find where the string ends.
        switch (byte) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\a': text += "\\a"; break;
        case '\t': text += "\\t"; break;
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                text += character;
            } else {
                static const char Digits[] = "0123456789ABCDEF";
                // Always two digits, and a reader must take exactly two: byte 01h followed by the
                // letter A becomes \x01A.
                text += "\\x";
                text += Digits[byte >> 4];
                text += Digits[byte & 15];
            }
        }
    }
    return text + "\"";
}

void Trace::terminate(const char* service, uint8_t exitCode) {
    if (!active()) return;
    record(std::string(service) + " terminate code=" + number(exitCode));
}

void Trace::key(std::optional<uint8_t> key) {
    if (!active()) return;
    record("21h/07h key -> " + (key ? number(*key) : "none"));
}

void Trace::display(const std::string& bytes) {
    if (!active()) return;
    // The count is of the raw bytes, not of the escaped text: A, B, CR, LF gives bytes=4, though
    // the quoted form is 8 characters long.
    record("21h/09h display bytes=" + number(unsigned(bytes.size())) + " text=" + quote(bytes));
}

void Trace::reset() {
    if (!active()) return;
    record("21h/0Dh reset");
}

void Trace::version(DosVersion version) {
    if (!active()) return;
    record("21h/30h version -> " + number(version.major) + "." + number(version.minor));
}

void Trace::diskFree(uint8_t drive, const DiskSpace& space, Injected injected) {
    if (!active()) return;
    std::string line = "21h/36h diskfree drive=" + number(drive) + " -> ";
    if (space.valid()) {
        line += "sectors-per-cluster=" + number(space.sectorsPerCluster) + " free=" + number(space.freeClusters) +
                " bytes-per-sector=" + number(space.bytesPerSector) + " clusters=" + number(space.totalClusters);
    } else {
        line += "invalid";
    }
    record(line + mark(injected));
}

void Trace::diskFreeAborted(uint8_t drive) {
    if (!active()) return;
    record("21h/36h diskfree drive=" + number(drive) + " -> aborted");
}

void Trace::criticalError(unsigned drive, std::optional<uint8_t> key, std::optional<CriticalAnswer> answer) {
    if (!active()) return;
    std::string line = "24h critical drive=" + number(drive);
    // Without a key the field is left out, but the arrow and a result still follow, so the line
    // keeps its form.
    if (key) line += " key=" + number(*key);
    record(line + " -> " + (answer ? criticalAnswerName(*answer) : "none"));
}

void Trace::inserted(unsigned drive, unsigned keys) {
    if (!active()) return;
    record("insert drive=" + number(drive) + " after-key=" + number(keys));
}

void Trace::open(const std::string& path, uint8_t mode, const FileResult& result, Injected injected) {
    if (!active()) return;
    // result.value holds the handle or the error code, depending on `failed`, so the label has to
    // be chosen by the same test.
    record("21h/3Dh open path=" + quote(path) + " mode=" + number(mode) + " -> " +
           (result.failed ? "error=" : "handle=") + number(result.value) + mark(injected));
}

void Trace::close(uint16_t handle, const FileResult& result) {
    if (!active()) return;
    record("21h/3Eh close handle=" + number(handle) + " -> " +
           (result.failed ? "error=" + number(result.value) : std::string("ok")));
}

void Trace::read(uint16_t handle, uint16_t count, const FileResult& result, Injected injected) {
    if (!active()) return;
    // A short read is a success with a smaller number. If a fault cuts 9216 bytes to 4096, the
    // line ends in "-> 4096 [injected]".
    record("21h/3Fh read handle=" + number(handle) + " count=" + number(count) + " -> " +
           (result.failed ? "error=" : "") + number(result.value) + mark(injected));
}

void Trace::seek(uint16_t handle, uint8_t method, uint32_t distance, const SeekResult& result, Injected injected) {
    if (!active()) return;
    // The distance is printed unsigned: a move of -1 appears as offset=4294967295.
    record("21h/42h seek handle=" + number(handle) + " method=" + number(method) + " offset=" + number(distance) +
           " -> " + (result.failed ? "error=" + number(result.error) : number(result.position)) + mark(injected));
}

void Trace::allocate(uint16_t paragraphs, const AllocationResult& result, Injected injected) {
    if (!active()) return;
    std::string line = "21h/48h allocate paragraphs=" + number(paragraphs) + " -> ";
    if (result.failed) line += "error=" + number(result.error) + " largest=" + number(result.largest);
    else line += "segment=" + segmentText(result.segment);
    record(line + mark(injected));
}

void Trace::resize(Segment block, uint16_t paragraphs, const AllocationResult& result) {
    if (!active()) return;
    std::string line = "21h/4Ah resize segment=" + segmentText(block) + " paragraphs=" + number(paragraphs) + " -> ";
    if (result.failed) {
        line += "error=" + number(result.error);
        // Only this error carries a size; a line for another error ends at its code. allocate, by
        // contrast, gives the largest size with every failure.
        if (result.error == code(DosError::InsufficientMemory)) line += " largest=" + number(result.largest);
    } else {
        line += "ok";
    }
    record(line);
}

void Trace::absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, uint16_t status, Injected injected) {
    if (!active()) return;
    char result[32];
    // Status 0 is success. Others are padded to four hexadecimal digits, so the high and low bytes
    // can be read apart; the longest text, 13 characters and a null, fits the buffer.
    if (status == 0) std::snprintf(result, sizeof result, "ok");
    else std::snprintf(result, sizeof result, "status=0x%04X", status);
    record("26h write drive=" + number(drive) + " sectors=" + number(sectors) + " first=" + number(first) + " -> " +
           result + mark(injected));
}

}  // namespace machine
