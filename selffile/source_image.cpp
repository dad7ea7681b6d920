#include "selffile/source_image.h"

#include "selffile/examination.h"
#include "selffile/report_text.h"
#include "selffile/self_file.h"

namespace selffile {

namespace {

std::string refusalReason(Verdict verdict) {
    const DosOutcome outcome = dosOutcome(verdict);
    std::string reason = std::string("the DOS program ") + outcome.explanation;
    if (outcome.exitCode != 0) {
        reason += " (exit code " + std::to_string(outcome.exitCode);
        if (*outcome.exitNote != '\0') reason += std::string(", ") + outcome.exitNote;
        reason += ")";
    }
    return reason;
}

} // namespace

bool loadSourceImage(const std::string& path, SourceKinds kinds, SourceImage& source,
                     std::string& error) {
    InputFile input;
    if (!input.open(path, error)) return false;
    source = SourceImage{};
    source.identity = input.identity();
    uint64_t imageOffset = 0;
    if (kinds == SourceKinds::SelfFileOrRawImage && formatByImageSize(input.size()) != nullptr) {
        source.format = formatByImageSize(input.size());
        source.raw = true;
    } else {
        Examination examination;
        if (!examineSelfFile(input, examination, error)) return false;
        if (examination.verdict != Verdict::Accepted) {
            error = quoted(path) + ": " + refusalReason(examination.verdict);
            return false;
        }
        source.format = examination.placement.format;
        imageOffset = examination.placement.imageOffset;
    }
    source.bytes.resize(source.format->imageBytes);
    return input.readAt(imageOffset, source.bytes.data(), source.bytes.size(), error);
}

} // namespace selffile
