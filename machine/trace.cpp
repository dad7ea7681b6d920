#include "machine/trace.h"

#include "machine/dos_errors.h"
#include "machine/errors.h"

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

std::string segmentText(Segment segment) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", segment);
    return text;
}

const char* mark(Injected injected) { return injected == Injected::Yes ? " [injected]" : ""; }

std::string number(unsigned value) { return std::to_string(value); }

} // namespace

Trace::Trace(const std::string& path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) throw ConfigurationError("trace file '" + path + "': " + std::strerror(errno));
}

Trace::~Trace() {
    if (file_ != nullptr) std::fclose(file_);
}

void Trace::record(const std::string& line) {
    lines_.push_back(line);
    if (file_ == nullptr) return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

std::string Trace::quote(const std::string& bytes) {
    std::string text = "\"";
    for (char character : bytes) {
        const unsigned char byte = static_cast<unsigned char>(character);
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
                text += "\\x";
                text += Digits[byte >> 4];
                text += Digits[byte & 15];
            }
        }
    }
    return text + "\"";
}

void Trace::terminate(const char* service, uint8_t exitCode) {
    record(std::string(service) + " terminate code=" + number(exitCode));
}

void Trace::key(std::optional<uint8_t> key) { record("21h/07h key -> " + (key ? number(*key) : "none")); }

void Trace::display(const std::string& bytes) {
    record("21h/09h display bytes=" + number(unsigned(bytes.size())) + " text=" + quote(bytes));
}

void Trace::reset() { record("21h/0Dh reset"); }

void Trace::version(DosVersion version) {
    record("21h/30h version -> " + number(version.major) + "." + number(version.minor));
}

void Trace::diskFree(uint8_t drive, const DiskSpace& space, Injected injected) {
    std::string line = "21h/36h diskfree drive=" + number(drive) + " -> ";
    if (space.valid()) {
        line += "sectors-per-cluster=" + number(space.sectorsPerCluster) + " free=" + number(space.freeClusters) +
                " bytes-per-sector=" + number(space.bytesPerSector) + " clusters=" + number(space.totalClusters);
    } else {
        line += "invalid";
    }
    record(line + mark(injected));
}

void Trace::open(const std::string& path, uint8_t mode, const FileResult& result, Injected injected) {
    record("21h/3Dh open path=" + quote(path) + " mode=" + number(mode) + " -> " +
           (result.failed ? "error=" : "handle=") + number(result.value) + mark(injected));
}

void Trace::close(uint16_t handle, const FileResult& result) {
    record("21h/3Eh close handle=" + number(handle) + " -> " +
           (result.failed ? "error=" + number(result.value) : std::string("ok")));
}

void Trace::read(uint16_t handle, uint16_t count, const FileResult& result, Injected injected) {
    record("21h/3Fh read handle=" + number(handle) + " count=" + number(count) + " -> " +
           (result.failed ? "error=" : "") + number(result.value) + mark(injected));
}

void Trace::seek(uint16_t handle, uint8_t method, uint32_t distance, const SeekResult& result, Injected injected) {
    record("21h/42h seek handle=" + number(handle) + " method=" + number(method) + " offset=" + number(distance) +
           " -> " + (result.failed ? "error=" + number(result.error) : number(result.position)) + mark(injected));
}

void Trace::allocate(uint16_t paragraphs, const AllocationResult& result, Injected injected) {
    std::string line = "21h/48h allocate paragraphs=" + number(paragraphs) + " -> ";
    if (result.failed) line += "error=" + number(result.error) + " largest=" + number(result.largest);
    else line += "segment=" + segmentText(result.segment);
    record(line + mark(injected));
}

void Trace::resize(Segment block, uint16_t paragraphs, const AllocationResult& result) {
    std::string line = "21h/4Ah resize segment=" + segmentText(block) + " paragraphs=" + number(paragraphs) + " -> ";
    if (result.failed) {
        line += "error=" + number(result.error);
        if (result.error == code(DosError::InsufficientMemory)) line += " largest=" + number(result.largest);
    } else {
        line += "ok";
    }
    record(line);
}

void Trace::absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t first, uint16_t status, Injected injected) {
    char result[32];
    if (status == 0) std::snprintf(result, sizeof result, "ok");
    else std::snprintf(result, sizeof result, "status=0x%04X", status);
    record("26h write drive=" + number(drive) + " sectors=" + number(sectors) + " first=" + number(first) + " -> " +
           result + mark(injected));
}

} // namespace machine
