#include "host/input_file.h"

#include "host/report_text.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace host {

Result<InputFile> InputFile::open(const std::string& path) {
    InputFile file;
    file.path_ = path;
    // Not blocking: a FIFO's open would wait for a writer. It is refused below, as soon as it is
    // known not to be a regular file; for a regular file the flag changes nothing.
    Result<Descriptor> opened = Descriptor::open(path, O_RDONLY | O_NONBLOCK);
    if (!opened) return opened.error().within("cannot open " + quoted(path));
    file.descriptor_ = std::move(opened).value();
    const Result<struct stat> status = file.descriptor_.status();
    if (!status) return status.error().within("cannot examine " + quoted(path));
    if (!S_ISREG(status->st_mode)) {
        return failure(quoted(path) + " is " + (S_ISDIR(status->st_mode) ? "a folder" : "not a regular file"));
    }
    file.size_ = static_cast<uint64_t>(status->st_size);
    file.identity_ = FileIdentity::of(*status);
    return file;
}

Status InputFile::readAt(uint64_t offset, void* buffer, size_t count) const {
    const Status read = descriptor_.readAllAt(buffer, count, static_cast<off_t>(offset));
    if (read) return {};
    if (read.error().systemError == EndedEarly) {
        return failure(quoted(path_) + " ended early (was it changed while being read?)");
    }
    return read.error().within("cannot read " + quoted(path_));
}

Result<WholeFile> readWholeFile(const std::string& path) {
    const InputFile file = TRY(InputFile::open(path));
    // No input of this tool is larger than a diskette image or a DOS executable; a limit keeps a
    // wrong argument (a disk device, a huge file) from exhausting memory.
    constexpr uint64_t LargestInputBytes = uint64_t{64} * 1024 * 1024;
    if (file.size() > LargestInputBytes) {
        return failure(quoted(path) + " is too large (" + std::to_string(file.size()) + " bytes)");
    }
    WholeFile whole;
    whole.bytes.resize(static_cast<size_t>(file.size()));
    whole.identity = file.identity();
    TRY(file.readAt(0, whole.bytes.data(), whole.bytes.size()));
    return whole;
}

}  // namespace host
