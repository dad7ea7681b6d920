// mervok drives: every block device that can hold a diskette, and what is in it; nothing is opened
// for writing.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "drive/drives.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

// Finds the candidate drives, examines them one after another and reports each as a line of text
// or as an object in a JSON array. drivesCommand controls the loop: findDrives supplies the
// entries, examineDrive the state of each, and the pair goes either straight into a printed line
// or through jsonOf into the list. Text appears drive by drive, while JSON is held back until the
// last drive has been examined, so that the output is one complete array.
const char Usage[] = "usage: mervok drives [--json]\n"
                     "\n"
                     "Lists every block device that can hold a diskette: each drive on the floppy\n"
                     "controller (/dev/fdN) and each USB floppy drive (UFI), also when empty, and\n"
                     "every other whole disk or loop device of exactly a diskette's size. For each:\n"
                     "the device, the kind of drive, its vendor and model where the kernel knows them,\n"
                     "the diskette in it (its format by size, or no diskette), what it holds from its\n"
                     "boot sector and root directory only (a blank FAT file system, a label and the\n"
                     "number of files, the diagnosis diskette, another file system, not formatted),\n"
                     "and whether it is in use. No device is opened for writing; a drive is read\n"
                     "only as far as its root directory.\n"
                     "\n"
                     "  --json         the same facts as one JSON array on standard output\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "Exit status: 0 (also when no drive is found), 2 bad command line.\n";

// These strings are values in the JSON output, so changing one changes what its readers have to
// match. The switch has no default, which lets a compiler warn about a new kind that is not
// handled; the empty string after it serves only a value outside the enumeration.
const char* kindName(drive::DriveKind kind) {
    switch (kind) {
    case drive::DriveKind::FloppyController: return "floppy-controller";
    case drive::DriveKind::UsbFloppy: return "usb-floppy";
    case drive::DriveKind::Loop: return "loop";
    case drive::DriveKind::Disk: return "disk";
    }
    return "";
}

// A key whose fact is unknown or does not apply is mostly left out, so a reader must test for its
// presence: an empty drive has no "bytes", "format" or "holds". "format" and "in_use" use null
// instead.
nlohmann::json jsonOf(const drive::DriveEntry& entry, const drive::DriveState& state) {
    nlohmann::json item;
    item["device"] = host::printable("/dev/" + entry.name);
    item["kind"] = kindName(entry.kind);
    item["description"] = entry.kindText();
    item["diskette_drive"] = entry.isDisketteDrive();
    if (entry.kind == drive::DriveKind::FloppyController) item["drive_type"] = drive::driveTypeText(entry.floppyType);
    if (!entry.vendor.empty()) item["vendor"] = host::printable(entry.vendor);
    if (!entry.model.empty()) item["model"] = host::printable(entry.model);
    if (!entry.backingFile.empty()) item["backing_file"] = host::printable(entry.backingFile);
    item["diskette"] = state.diskette;
    if (!state.openProblem.empty()) item["open_problem"] = state.openProblem;
    if (state.diskette) {
        item["bytes"] = state.bytes;
        // A diskette whose size matches no known format keeps the key, with null as its value.
        item["format"] = state.format != nullptr ? nlohmann::json(selffile::formatName(*state.format)) : nullptr;
        item["holds"] = state.holdsKind();
        item["holds_text"] = state.holdsText();
        // Without `contents` the label and file count are absent, which differs from an empty
        // label and 0 files. "files" is the number of files, not their names.
        if (state.contents) {
            item["label"] = host::printable(state.contents->label);
            item["files"] = state.contents->files.size();
            if (!state.contents->fileSystemText().empty()) item["file_system"] = state.contents->fileSystemText();
        }
    }
    item["in_use"] = state.inUse.empty() ? nlohmann::json(nullptr) : nlohmann::json(state.inUse);
    return item;
}

}  // namespace

int drivesCommand(int argc, char** argv) {
    cli::Subcommand command("drives", Usage);
    bool json = false;
    command.flag(json, "json");
    // False also after --help, so the status returned here is not necessarily an error.
    if (!command.read(argc, argv)) return command.exitStatus();
    nlohmann::json list = nlohmann::json::array();
    const std::vector<drive::DriveEntry> drives = drive::findDrives();
    for (const drive::DriveEntry& entry : drives) {
        const drive::DriveState state = drive::examineDrive(entry);
        if (json) {
            list.push_back(jsonOf(entry, state));
            continue;
        }
        // The pieces are joined as they are, and the finished line goes through printable once,
        // where jsonOf treats its strings singly.
        std::string line = "/dev/" + entry.name + ": " + entry.kindText() + ", " + state.disketteText();
        if (!state.holdsText().empty()) line += ", " + state.holdsText();
        line += state.inUse.empty() ? ", not in use" : ", in use: " + state.inUse;
        std::printf("%s\n", host::printable(line).c_str());
    }
    // With no drives, --json still prints an empty array, and the sentence below is kept to text
    // mode so that the output stays parseable.
    if (json) {
        std::printf("%s\n", list.dump(2).c_str());
    } else if (drives.empty()) {
        std::printf("No diskette drive found (nor a disk or loop device of a diskette's size)\n");
    }
    // A drive that could not be opened does not change the status: its problem is part of the
    // listing.
    return cli::ExitSuccess;
}
