#include "selffile/examination.h"

#include <cstring>

namespace selffile {

bool examineSelfFile(InputFile& file, Examination& examination, std::string& error) {
    examination = Examination{};
    examination.fileBytes = file.size();
    if (examination.fileBytes > LargestDosFileBytes) {
        examination.verdict = Verdict::TooLargeForDos;
        return true;
    }
    const uint32_t size = static_cast<uint32_t>(examination.fileBytes);
    examination.placement = placeInFile(size);
    if (trailerInsideFile(examination.placement, size) &&
        !file.readAt(examination.placement.trailerPosition, examination.trailerFound, TrailerBytes,
                     error)) {
        return false;
    }
    examination.verdict = judge(examination.fileBytes, examination.trailerFound);
    return true;
}

} // namespace selffile
