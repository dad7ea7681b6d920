// The self-file: the tool's own executable followed directly by the raw image of a whole
// diskette, with the 32-byte trailer in front of the image. Which of the three diskette formats
// the image has follows from the file's size alone (format/self_file.h holds the formats).
#pragma once

#include "format/self_file.h"

#include <stdint.h>

namespace image {

// Under DOS 3.0 and later: the program's full path from the environment into SelfPath.
void locateSelfFile();

// Opens the self-file, fixes the format from its size (SectorCount, and FormatIndex for the
// prompt and the diskette check), proves the trailer and leaves the file at the image's first
// byte. Every failure ends the run.
void openImage();

#ifdef MERVOK_HOSTED
void restoreExpectedTrailer();
#endif

}  // namespace image
