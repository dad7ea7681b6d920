#include "selffile/executable.h"

#include "selffile/report_text.h"
#include "selffile/self_file.h"

#include <cstring>

namespace selffile {

bool checkBareExecutable(const uint8_t* bytes, uint64_t size, std::string& problem) {
    if (size < sizeof(ExecutableHeader) + TrailerBytes) {
        problem = "it is too short to be a DOS executable (" + groupedNumber(size) + " bytes)";
        return false;
    }
    ExecutableHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (!format::hasExecutableSignature(header)) {
        problem = "it is not a DOS executable: it does not begin with \"MZ\"";
        return false;
    }
    if (header.lastPageBytes >= format::ExecutablePageBytes) {
        problem = "its header is damaged: the last page holds " +
                  std::to_string(header.lastPageBytes) + " bytes";
        return false;
    }
    const uint32_t described = format::describedBytes(header);
    if (described != size) {
        problem = "its header describes " + groupedNumber(described) + " bytes but the file has " +
                  groupedNumber(size) +
                  (size > described ? " (does it already carry an image?)" : "");
        return false;
    }
    if (uint32_t{header.headerParagraphs} * 16 > size) {
        problem = "its header is longer than the file";
        return false;
    }
    if (std::memcmp(bytes + size - TrailerBytes, Trailer, TrailerBytes) != 0) {
        problem = "it does not end in the 32-byte trailer \"<SS<MERVOK__<SS<\" and 16 zero bytes";
        return false;
    }
    return true;
}

} // namespace selffile
