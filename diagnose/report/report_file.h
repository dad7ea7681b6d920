// The report's file on the diagnosis diskette, OPSTART.TXT: the image build makes it with this
// very size (diagnosis-disk/make_image.cmake reads the number from here), its clusters in one
// run, and at every boot DIAGNOSE writes the report over its sectors. Its size and the FAT are
// never written, so the file system stays as the build made it.
//
// The steps of a save, each on the diskette's sectors (bios/diskette.h): find the file, prove
// that its clusters are its own, write them, stamp its entry. A step that refuses says why, in the
// report's words; then nothing is written. The host build runs the same steps on image bytes.
#pragma once

#include <stdint.h>

namespace report {

constexpr uint16_t SavedReportBytes = 4096;
// As the name stands in a directory entry: eight characters of name, three of extension. Both
// names inline, so that the program holds one copy of each, not one per file that uses it.
inline constexpr char SavedReportEntryName[] = "OPSTART TXT";
inline constexpr char SavedReportName[] = "OPSTART.TXT";

// Why a save wrote nothing, in the report's words behind "niet opgeslagen: " (SavedReportRefused);
// or that it wrote only a part. String literals, so that the linker keeps one copy of each.
inline constexpr char SavedReportRefused[] = "niet opgeslagen: ";
constexpr const char* RefusalUnreadable = "de diskette is niet te lezen";
constexpr const char* RefusalLayout = "onbekende indeling van de diskette";
constexpr const char* RefusalMissing = "OPSTART.TXT ontbreekt";
constexpr const char* RefusalReadOnly = "OPSTART.TXT is alleen-lezen";
constexpr const char* RefusalChanged = "OPSTART.TXT is gewijzigd";
constexpr const char* RefusalShared = "OPSTART.TXT deelt zijn ruimte met een ander bestand";
constexpr const char* RefusalTooManyFolders = "te veel mappen om na te gaan";
constexpr const char* RefusalWriteProtected = "diskette beveiligd tegen schrijven";
constexpr const char* RefusalWriteError = "schrijffout op de diskette";
constexpr const char* PartlyWritten = "deels opgeslagen: schrijffout op de diskette";

// The steps keep what they found between them: the layout of the diskette in `diskette::use`'s
// drive, from its parameter block, and the file's entry and clusters.

// The layout, and OPSTART.TXT's entry in the root directory, not read-only. Null when found, else
// why not.
[[nodiscard]] const char* findReportFile();

// That the file's clusters are its own: its size is SavedReportBytes and its chain one run of the
// clusters that size needs, ended (a free or bad cluster in it is a change); no FAT entry outside
// the run points into it; and no directory entry but its own, in the root or in any folder below
// it, starts inside it. Deleted entries and long-name fragments claim nothing. Null when proven.
[[nodiscard]] const char* proveOwnClusters();

// Writes SavedReportBytes of `text` over the file's sectors. Null when all are written.
[[nodiscard]] const char* writeReportFile(const char* text);

// Sets the entry's date and time (a directory entry's forms); a failure leaves the old ones.
void stampReportFile(uint16_t date, uint16_t time);

}  // namespace report
