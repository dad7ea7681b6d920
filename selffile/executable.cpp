/*
 * Decides whether a buffer holds a bare MZ executable that ends in the trailer, and reports only
 * the first check that fails. The order matters: the length test comes first because the header
 * copy and the trailer comparison, which counts back from the end, both rely on it.
 */
#include "selffile/executable.h"

#include "format/executable.h"
#include "host/report_text.h"
#include "selffile/self_file.h"

#include <cstring>

namespace selffile {

host::Status checkBareExecutable(const uint8_t* bytes, uint64_t size) {
    if (size < sizeof(format::ExecutableHeader) + format::TrailerBytes) {
        return host::failure("it is too short to be a DOS executable (" + host::groupedNumber(size) + " bytes)");
    }
    format::ExecutableHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (!format::hasExecutableSignature(header)) {
        return host::failure("it is not a DOS executable: it does not begin with \"MZ\"");
    }
    if (header.lastPageBytes >= format::ExecutablePageBytes) {
        return host::failure("its header is damaged: the last page holds " + std::to_string(header.lastPageBytes) +
                             " bytes");
    }
    const uint32_t described = format::describedBytes(header);
    // The sizes must agree exactly: a file that already carries a 368,640-byte image is that much
    // longer than its header describes, hence the question added when there are bytes left over.
    if (described != size) {
        return host::failure("its header describes " + host::groupedNumber(described) + " bytes but the file has " +
                             host::groupedNumber(size) +
                             (size > described ? " (does it already carry an image?)" : ""));
    }
    if (size_t{header.headerParagraphs} * format::ParagraphBytes > size)
        return host::failure("its header is longer than the file");
    if (std::memcmp(bytes + size - format::TrailerBytes, Trailer, format::TrailerBytes) != 0) {
        return host::failure("it does not end in the 32-byte trailer \"<SS<MERVOK__<SS<\" and 16 zero bytes");
    }
    return {};
}

}  // namespace selffile
