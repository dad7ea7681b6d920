// The diskette target: the user's confirmation, the check of the inserted diskette, and the
// sector-for-sector transfer of the image.
#pragma once

namespace diskette {

// Asks for a formatted diskette of the image's format, waits for Enter or Esc, and requires DOS
// to report that format's layout for the diskette in the target drive.
void confirmDiskette();

// Copies the image onto the diskette, 18 sectors at a time from sector 0, then closes the
// self-file and resets the disk buffers.
void writeImage();

}  // namespace diskette
