#include "selffile/disk_format.h"

namespace selffile {

const DiskFormat DiskFormats[DiskFormatCount] = {
    {"5.25-inch 360 KB", 720, 368640, 512, 2, {353, 354}, 2, 40},
    {"3.5-inch 720 KB", 1440, 737280, 512, 2, {713, 713}, 1, 80},
    {"3.5-inch 1.44 MB", 2880, 1474560, 512, 1, {2847, 2847}, 1, 160},
};

static_assert(368640 == 720 * SectorBytes && 737280 == 1440 * SectorBytes &&
                  1474560 == 2880 * SectorBytes,
              "image sizes are whole sectors");

bool DiskFormat::acceptsClusters(uint32_t totalClusters) const {
    for (uint8_t choice = 0; choice < acceptedClusterChoices; ++choice) {
        if (acceptedClusters[choice] == totalClusters) return true;
    }
    return false;
}

const DiskFormat* formatByFileSize(uint32_t fileBytes) {
    // The largest image that fits wins, whatever the executable in front of it is.
    for (uint32_t index = DiskFormatCount; index-- > 0;) {
        if (fileBytes >= DiskFormats[index].imageBytes) return &DiskFormats[index];
    }
    return nullptr;
}

const DiskFormat* formatByImageSize(uint64_t imageBytes) {
    for (const DiskFormat& format : DiskFormats) {
        if (format.imageBytes == imageBytes) return &format;
    }
    return nullptr;
}

} // namespace selffile
