#include "selffile/examination.h"

namespace selffile {

namespace {

// What the DOS program reads of a file of `fileBytes` bytes, through `readAt(offset, bytes,
// count)`: the 32 bytes at the trailer position, when they lie inside the file.
template <typename ReadAt>
host::Result<Examination> examine(uint64_t fileBytes, ReadAt readAt) {
    Examination examination{};
    examination.fileBytes = fileBytes;
    if (examination.fileBytes > LargestDosFileBytes) {
        examination.verdict = Verdict::TooLargeForDos;
        return examination;
    }
    const uint32_t size = static_cast<uint32_t>(examination.fileBytes);
    examination.placement = placeInFile(size);
    if (trailerInsideFile(examination.placement, size)) {
        TRY(readAt(examination.placement.trailerPosition, examination.trailerFound, format::TrailerBytes));
    }
    examination.verdict = judge(examination.fileBytes, examination.trailerFound);
    return examination;
}

}  // namespace

host::Result<Examination> examineSelfFile(const host::InputFile& file) {
    return examine(file.size(),
                   [&file](uint64_t offset, void* bytes, size_t count) { return file.readAt(offset, bytes, count); });
}

host::Result<Examination> examineSelfFile(const host::Descriptor& descriptor, uint64_t fileBytes) {
    return examine(fileBytes, [&descriptor](uint64_t offset, void* bytes, size_t count) {
        return descriptor.readAllAt(bytes, count, static_cast<off_t>(offset));
    });
}

}  // namespace selffile
