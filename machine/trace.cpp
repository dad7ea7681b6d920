#include "machine/trace.h"

#include "machine/errors.h"

#include <cerrno>
#include <cstring>

namespace machine {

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

} // namespace machine
