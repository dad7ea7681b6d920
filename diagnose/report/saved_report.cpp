#include "diagnose/report/saved_report.h"

#include "diagnose/bios/bios.h"
#include "fat/records.h"

namespace report {
namespace {

using bios::Registers;

// The file's text: CR LF lines, then the end of text for DOS (1Ah), then zeros to the file's size.
// Room is kept for the line that says the report was cut and for the closing lines.
constexpr uint16_t ClosingRoom = 4 * (LineChars + 2) + 1;
[[gnu::section(".noinit.report")]] char text[SavedReportBytes];
uint16_t textLength;
bool cut;

void append(const char* characters, uint16_t length) {
    for (uint16_t i = 0; i < length && textLength < SavedReportBytes; ++i) text[textLength++] = characters[i];
}

void appendLine(const Line& line) {
    append(line.characters(), line.length());
    append("\r\n", 2);
}

// The diskette as the BIOS reaches it: sectors of 512 bytes by their number from 0, turned into
// cylinder, head and sector with the geometry of the diskette's own parameter block.
constexpr uint16_t SectorBytes = 512;

using fat::DirectoryEntry;
using fat::ParameterBlock;

// Two sectors: a FAT entry of 12 bits may begin in the last byte of one.
[[gnu::section(".noinit.sectors")]] uint8_t sectors[2 * SectorBytes];

struct Disk {
    uint8_t drive;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint8_t status;  // the BIOS's status of the last transfer that failed
};
Disk disk;

// 13h/02h Read Sectors and 13h/03h Write Sectors, one sector at ES:BX: AL the count, CH the
// cylinder, CL the sector (from 1), DH the head, DL the drive; AH the status. A diskette drive
// may need a few tries while its motor comes up to speed, with a reset (13h/00h) between them.
bool transfer(uint8_t service, uint16_t sector, void* buffer) {
    const uint16_t perCylinder = disk.sectorsPerTrack * disk.heads;
    const uint16_t cylinder = sector / perCylinder;
    const uint16_t inCylinder = sector % perCylinder;
    for (uint8_t attempt = 0; attempt < 3; ++attempt) {
        Registers in{};
        in.ah = service;
        in.al = 1;
        in.ch = static_cast<uint8_t>(cylinder);
        in.cl = static_cast<uint8_t>(inCylinder % disk.sectorsPerTrack + 1 + ((cylinder >> 2) & 0xC0));
        in.dh = static_cast<uint8_t>(inCylinder / disk.sectorsPerTrack);
        in.dl = disk.drive;
        in.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));
        const Registers out = bios::call(0x13, in);
        if (!out.carry()) return true;
        disk.status = out.ah;
        if (disk.status == 0x03) return false;  // write-protected: no try will change that
        Registers reset{};
        reset.dl = disk.drive;
        bios::call(0x13, reset);
    }
    return false;
}

bool readSector(uint16_t sector, void* buffer) { return transfer(0x02, sector, buffer); }
bool writeSector(uint16_t sector, const void* buffer) { return transfer(0x03, sector, const_cast<void*>(buffer)); }

// The first of the two FAT sectors that `sectors` holds, 0 for none: they stay there for the next
// entry, since a chain's entries lie together.
uint16_t fatSectorLoaded;

// The FAT entry of `cluster` in the first FAT: the 12 bits at cluster x 1.5, the high ones for
// an odd cluster. 0 when the FAT cannot be read (no chain uses 0).
uint16_t fatEntry(const ParameterBlock& block, uint16_t cluster) {
    const uint16_t offset = cluster + cluster / 2;
    const uint16_t sector = block.reservedSectors + offset / SectorBytes;
    if (sector != fatSectorLoaded) {
        fatSectorLoaded = 0;
        if (!readSector(sector, sectors) || !readSector(sector + 1, sectors + SectorBytes)) return 0;
        fatSectorLoaded = sector;
    }
    const uint8_t* at = sectors + offset % SectorBytes;
    const uint16_t pair = uint16_t(at[0] | at[1] << 8);
    return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
}

uint8_t fromBcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F)); }

// The file's date and time in a directory entry's form, from the clock's reading that the report
// shows; not kept without a clock.
struct Stamp {
    uint16_t date;
    uint16_t time;
    bool kept;
};
Stamp stamp;

const char* readFailure() { return "niet opgeslagen: de diskette is niet te lezen"; }

}  // namespace

void keepClock(const Registers& day, const Registers& clock) {
    if (day.carry() || clock.carry()) return;
    const uint16_t year = fromBcd(day.ch) * 100 + fromBcd(day.cl);
    if (year < 1980 || year > 2107) return;
    stamp.date = uint16_t((year - 1980) << 9 | fromBcd(day.dh) << 5 | fromBcd(day.dl));
    stamp.time = uint16_t(fromBcd(clock.ch) << 11 | fromBcd(clock.cl) << 5 | fromBcd(clock.dh) / 2);
    stamp.kept = true;
}

void keepLine(const char* characters, uint8_t length) {
    if (cut) return;
    if (textLength + length + 2 > SavedReportBytes - ClosingRoom) {
        cut = true;
        return;
    }
    append(characters, length);
    append("\r\n", 2);
}

const char* saveReport(const Line* last, uint8_t lastCount, uint8_t drive) {
    if (cut) {
        Line note;
        note.text("(het rapport is ingekort: het past niet in ").text(SavedReportName).character(')');
        appendLine(note);
    }
    for (uint8_t i = 0; i < lastCount; ++i) appendLine(last[i]);
    append("\x1A", 1);
    while (textLength < SavedReportBytes) text[textLength++] = 0;

    disk = Disk{drive, 1, 1, 0};
    if (!readSector(0, sectors)) return readFailure();
    const ParameterBlock block = *reinterpret_cast<const ParameterBlock*>(sectors);
    if (block.bytesPerSector != SectorBytes || block.sectorsPerCluster == 0 || block.fatCount == 0 ||
        block.reservedSectors == 0 || block.rootEntries == 0 || block.rootEntries % 16 ||
        block.sectorsPerTrack == 0 || block.sectorsPerTrack > 63 || block.heads == 0 || block.heads > 255) {
        return "niet opgeslagen: onbekende indeling van de diskette";
    }
    disk.sectorsPerTrack = block.sectorsPerTrack;
    disk.heads = block.heads;

    // The file in the root directory, behind the FATs.
    const uint16_t rootFirst = block.reservedSectors + block.fatCount * block.sectorsPerFat;
    const uint16_t rootSectors = block.rootEntries / 16;
    const uint16_t dataFirst = rootFirst + rootSectors;
    uint16_t entrySector = 0, entryOffset = 0;
    bool found = false, ended = false;
    for (uint16_t s = 0; s < rootSectors && !found && !ended; ++s) {
        if (!readSector(rootFirst + s, sectors)) return readFailure();
        for (uint16_t offset = 0; offset < SectorBytes; offset += sizeof(DirectoryEntry)) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(sectors + offset);
            if (entry->name[0] == 0) {
                ended = true;
                break;
            }
            if (entry->attributes & (fat::AttributeVolumeLabel | fat::AttributeDirectory)) continue;
            // The name and the extension, 11 bytes that lie together.
            const char* name = entry->name;
            uint8_t same = 0;
            while (same < 11 && name[same] == SavedReportEntryName[same]) ++same;
            if (same != 11) continue;
            found = true;
            entrySector = rootFirst + s;
            entryOffset = offset;
            break;
        }
    }
    if (!found) return "niet opgeslagen: OPSTART.TXT ontbreekt";

    // Its size, and its clusters one run of the length the size needs, ended in the FAT.
    const DirectoryEntry entry = *reinterpret_cast<const DirectoryEntry*>(sectors + entryOffset);
    fatSectorLoaded = 0;  // the buffer holds a directory sector, not the FAT
    const uint16_t clusterBytes = block.sectorsPerCluster * SectorBytes;
    const uint16_t clusters = (SavedReportBytes + clusterBytes - 1) / clusterBytes;
    const uint16_t totalClusters = (block.totalSectors16 - dataFirst) / block.sectorsPerCluster;
    const uint16_t first = entry.firstCluster;
    bool intact = entry.size == SavedReportBytes && first >= 2 && first + clusters - 2 <= totalClusters;
    for (uint16_t i = 0; intact && i < clusters; ++i) {
        const uint16_t next = fatEntry(block, first + i);
        if (next == 0) return readFailure();
        intact = i + 1 < clusters ? next == first + i + 1 : next >= 0xFF8;
    }
    if (!intact) return "niet opgeslagen: OPSTART.TXT is gewijzigd";

    const uint16_t firstSector = dataFirst + (first - 2) * block.sectorsPerCluster;
    for (uint16_t s = 0; s < SavedReportBytes / SectorBytes; ++s) {
        if (!writeSector(firstSector + s, text + s * SectorBytes)) {
            if (disk.status == 0x03) return "niet opgeslagen: diskette beveiligd tegen schrijven";
            return s ? "deels opgeslagen: schrijffout op de diskette" : "niet opgeslagen: schrijffout op de diskette";
        }
    }

    // The entry's date and time: when this report was made.
    if (stamp.kept && readSector(entrySector, sectors)) {
        auto* stamped = reinterpret_cast<DirectoryEntry*>(sectors + entryOffset);
        stamped->date = stamp.date;
        stamped->time = stamp.time;
        writeSector(entrySector, sectors);
    }
    return nullptr;
}

}  // namespace report
