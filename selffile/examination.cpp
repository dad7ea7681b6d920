#include "selffile/examination.h"

namespace selffile {

host::Result<Examination> examineSelfFile(const host::InputFile& file) {
    Examination examination{};
    examination.fileBytes = file.size();
    if (examination.fileBytes > LargestDosFileBytes) {
        examination.verdict = Verdict::TooLargeForDos;
        return examination;
    }
    const uint32_t size = static_cast<uint32_t>(examination.fileBytes);
    examination.placement = placeInFile(size);
    if (trailerInsideFile(examination.placement, size)) {
        TRY(file.readAt(examination.placement.trailerPosition, examination.trailerFound, format::TrailerBytes));
    }
    examination.verdict = judge(examination.fileBytes, examination.trailerFound);
    return examination;
}

} // namespace selffile
