// Which block devices `mervok drives` lists, and how, found in a made-up sysfs tree: QEMU presents
// no USB floppy drive (UFI), so the tree stands in for the kernel's. Each device is laid out as
// the kernel lays out its own: /sys/block/NAME links to its folder below /sys/devices, whose
// `device` link leads up to the USB interface with its class and subclass.
#include "drive/drives.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class MadeUpSysfs {
public:
    std::string root() const { return scratch_.path().string(); }

    // A block device at DEVICES/PATH/block/NAME, linked from block/NAME and dev/block/MAJ:MIN, of `sectors` sectors,
    // its `device` link to DEVICES/PATH; `attributes` are files of DEVICES/PATH ("vendor").
    void device(const std::string& name, const std::string& path, const std::string& number, uint64_t sectors,
                const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
        const std::string folder = "devices/" + path + "/block/" + name;
        scratch_.put(folder + "/dev", text(number + "\n"));
        scratch_.put(folder + "/size", text(std::to_string(sectors) + "\n"));
        for (const auto& [file, value] : attributes) scratch_.put("devices/" + path + "/" + file, text(value + "\n"));
        fs::create_directory_symlink(scratch_.path() / "devices" / path, scratch_.path() / folder / "device");
        fs::create_directories(scratch_.path() / "block");
        fs::create_directory_symlink(scratch_.path() / folder, scratch_.path() / "block" / name);
        fs::create_directories(scratch_.path() / "dev" / "block");
        fs::create_directory_symlink(scratch_.path() / folder, scratch_.path() / "dev" / "block" / number);
    }
    // A USB interface folder with its class and subclass.
    void usbInterface(const std::string& path, const std::string& subclass) {
        scratch_.put("devices/" + path + "/bInterfaceClass", text("08\n"));
        scratch_.put("devices/" + path + "/bInterfaceSubClass", text(subclass + "\n"));
    }

private:
    static testsupport::Bytes text(const std::string& value) { return testsupport::Bytes(value.begin(), value.end()); }
    testsupport::ScratchFolder scratch_;
};

constexpr uint64_t Sectors144 = 2880;

TEST(Drives, ListsFloppyAndUfiDrivesAlsoEmptyAndOtherDevicesOnlyAtADiskettesSize) {
    MadeUpSysfs sysfs;
    sysfs.device("fd0", "platform/floppy.0", "2:0", Sectors144, {{"cmos", "4"}});
    sysfs.device("fd1", "platform/floppy.1", "2:1", 0, {{"cmos", "6"}});
    // A USB floppy drive (UFI), empty, and a card reader's empty slot (SCSI-transparent, 06).
    const std::string ufi = "pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0";
    sysfs.usbInterface(ufi, "04");
    sysfs.device("sdb", ufi + "/host2/target2:0:0/2:0:0:0", "8:16", 0,
                 {{"vendor", "TEAC    "}, {"model", "FD-05PUB        "}});
    const std::string reader = "pci0000:00/0000:00:04.0/usb1/1-2/1-2:1.0";
    sysfs.usbInterface(reader, "06");
    sysfs.device("sdc", reader + "/host3/target3:0:0/3:0:0:0", "8:32", 0, {{"vendor", "Generic"}, {"model", "SD"}});
    // A USB stick of a diskette's size (SCSI-transparent, as QEMU's), a larger disk, and loop
    // devices of a diskette's size and of another.
    const std::string stick = "pci0000:00/0000:00:04.0/usb1/1-3/1-3:1.0";
    sysfs.usbInterface(stick, "06");
    sysfs.device("sda", stick + "/host4/target4:0:0/4:0:0:0", "8:0", Sectors144,
                 {{"vendor", "QEMU"}, {"model", "QEMU HARDDISK"}});
    sysfs.device("sdd", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "8:48", 500118192);
    sysfs.device("loop3", "virtual/block/loop3", "7:3", 1440, {});
    sysfs.device("loop4", "virtual/block/loop4", "7:4", 1441, {});

    const std::vector<drive::DriveEntry> drives = drive::findDrives(sysfs.root());
    std::vector<std::string> listed;
    for (const drive::DriveEntry& entry : drives) listed.push_back(entry.name + ": " + entry.kindText());
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "fd0: 3.5-inch 1.44 MB drive on the floppy controller",
                          "fd1: 3.5-inch 2.88 MB drive on the floppy controller",
                          "loop3: loop device, not a diskette drive",
                          "sda: disk QEMU QEMU HARDDISK, not a diskette drive",
                          "sdb: USB floppy drive TEAC FD-05PUB",
                      }));
    for (const drive::DriveEntry& entry : drives) {
        EXPECT_EQ(entry.isDisketteDrive(), entry.name[0] == 'f' || entry.name == "sdb") << entry.name;
    }
    EXPECT_EQ(drives[0].number, makedev(2, 0));
    EXPECT_EQ(drives[0].bytes, Sectors144 * 512);

    // The target's entry by its device number, also for a device of another size.
    const std::optional<drive::DriveEntry> empty = drive::driveOf(makedev(8, 16), sysfs.root());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, drive::DriveKind::UsbFloppy);
    EXPECT_FALSE(drive::driveOf(makedev(8, 99), sysfs.root()));
}

TEST(Drives, NamesWhatTheyHold) {
    drive::DriveState state;
    EXPECT_EQ(state.disketteText(), "no diskette");
    EXPECT_EQ(state.holdsText(), "");
    state.openProblem = "Permission denied";
    EXPECT_EQ(state.disketteText(), "diskette unknown (Permission denied)");
    state.openProblem.clear();
    state.diskette = true;
    state.bytes = 1474560;
    state.format = &format::DiskFormats[format::Format144];
    EXPECT_EQ(state.disketteText(), "1.44 MB diskette");
    EXPECT_EQ(state.holdsText(), "is not formatted");
    drive::Contents contents;
    contents.fat = true;
    contents.fileSystem = "vfat";
    contents.label = "DIAGNOSE";
    contents.files = {"DIAGNOSE.COM", "OPSTART.TXT", "LEESMIJ.TXT", "INHOUD.TXT"};
    state.contents = contents;
    EXPECT_EQ(state.holdsText(), "holds the diagnosis diskette 'DIAGNOSE' (4 files)");
    state.contents->files = {"BRIEF.TXT"};
    EXPECT_EQ(state.holdsText(), "holds 'DIAGNOSE' (1 file)");
    state.contents->label.clear();
    EXPECT_EQ(state.holdsText(), "holds 1 file");
    state.contents->files.clear();
    state.contents->label.clear();
    EXPECT_EQ(state.holdsText(), "holds a blank FAT file system");
    state.contents->fat = false;
    state.contents->fileSystem = "ext2";
    state.contents->label = "data";
    EXPECT_EQ(state.holdsText(), "holds an ext2 file system labelled 'data'");
}

}  // namespace
