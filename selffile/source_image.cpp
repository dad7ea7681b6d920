/*
 * Tells a raw image from a self-file by size alone: a file of exactly an image's size is read from
 * offset 0, and a file of another size must first be accepted by examineSelfFile. Both paths set
 * the format and the offset, then share one read into the result.
 */
#include "selffile/source_image.h"

#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/examination.h"
#include "selffile/self_file.h"

namespace selffile {

namespace {

// An exit code of 0 adds no parenthesis, and the note appears only inside it, after the code.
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

}  // namespace

host::Result<SourceImage> loadSourceImage(const std::string& path, SourceKinds kinds) {
    const host::InputFile input = TRY(host::InputFile::open(path));
    SourceImage source;
    source.identity = input.identity();
    uint64_t imageOffset = 0;
    const format::DiskFormat* rawFormat = formatByImageSize(input.size());
    if (rawFormat != nullptr && kinds == SourceKinds::SelfFile) {
        // What the DOS program would make of it (a trailer position below zero) says nothing
        // to a person who holds the image already.
        return host::failure(host::quoted(path) + " is a " + formatName(*rawFormat) +
                             " diskette image already, not a self-file: there is nothing to take out of it");
    }
    if (rawFormat != nullptr) {
        source.format = rawFormat;
        source.raw = true;
    } else {
        const Examination examination = TRY(examineSelfFile(input));
        if (examination.verdict != Verdict::Accepted) {
            return host::failure(host::quoted(path) + ": " + refusalReason(examination.verdict));
        }
        // The format is dereferenced below and is null for a file that holds no image, so the
        // verdict must be checked first.
        source.format = examination.placement.format;
        // A 742,208-byte file with a 737,280-byte image gives 4,928.
        imageOffset = examination.placement.imageOffset;
    }
    // The read fills the vector through data(), so it needs its full size beforehand.
    source.bytes.resize(source.format->imageBytes);
    TRY(input.readAt(imageOffset, source.bytes.data(), source.bytes.size()));
    return source;
}

}  // namespace selffile
