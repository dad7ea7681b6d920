// QEMU's command line for a boot: the diskette by inherited descriptor only, read-only unless
// writable, a self-file's image where it lies, and the user's options last.
#include "pc/qemu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills a QemuLaunch with fixed values and checks the argument list that qemuArguments makes of
// it: whole for an image file, and in the parts that vary for the other kinds of diskette. The
// launch is changed after launch() returns it, so a case states just its differences. The last
// test gives user options to checkMachineOptions, which answers with a status and a message
// instead of building anything.
pc::QemuLaunch launch(pc::DisketteKind kind) {
    pc::QemuLaunch launch;
    launch.program = "qemu";
    launch.kind = kind;
    // Offset and size are set for all kinds, but only the self-file's drive may show them; the
    // image file and the block device are expected without.
    launch.imageOffset = 5198;
    launch.imageBytes = 737280;
    // In order: the diskette for reading, the diskette for writing (-1 for none), the monitor
    // socket and the file for COM1.
    launch.descriptors = {3, -1, 4, 5};
    // A second -drive and a doubled comma, QEMU's escape for a comma within a value, must come
    // through unchanged.
    launch.machineOptions = {"-cpu", "486", "-drive", "if=floppy,index=1,file=b,,c.img"};
    return launch;
}

// Gives the value behind the first match, or an empty string. As the diskette's -drive precedes
// the user's, asking for "-drive" gives the diskette's. An option in last place has no value and
// is not looked at.
std::string optionAfter(const std::vector<std::string>& arguments, const std::string& option) {
    for (size_t index = 0; index + 1 < arguments.size(); ++index)
        if (arguments[index] == option) return arguments[index + 1];
    return "";
}

TEST(QemuArguments, TheWholeLineOfAnImage) {
    // The comparison covers order too. Some entries depend on each other: /dev/fdset/1 needs the
    // set that -add-fd makes, and -mon and -serial name the ids of their -chardev.
    const std::vector<std::string> expected = {
        "qemu",     "-display",
        "none",     "-no-reboot",
        "-nic",     "none",
        "-global",  "isa-fdc.bootindexA=0",
        "-boot",    "strict=on",
        "-add-fd",  "fd=3,set=1",
        "-drive",   "if=floppy,index=0,driver=raw,file.driver=file,file.filename=/dev/fdset/1,readonly=on",
        "-chardev", "socket,id=mervok-monitor,fd=4",
        "-mon",     "chardev=mervok-monitor,mode=control",
        "-chardev", "file,id=mervok-com1,path=/dev/fd/5",
        "-serial",  "chardev:mervok-com1",
        "-cpu",     "486",
        "-drive",   "if=floppy,index=1,file=b,,c.img"};
    EXPECT_EQ(pc::qemuArguments(launch(pc::DisketteKind::ImageFile)), expected);
}

TEST(QemuArguments, EachKindOfDiskette) {
    struct Case {
        const char* name;
        pc::DisketteKind kind;
        int writingDescriptor;
        pc::Display display;
        const char* drive;
        std::vector<std::string> descriptorSets;
    };
    const std::vector<Case> cases = {
        {"a block device",
         pc::DisketteKind::BlockDevice,
         -1,
         pc::Display::Headless,
         "if=floppy,index=0,driver=raw,file.driver=host_device,file.filename=/dev/fdset/1,readonly=on",
         {"fd=3,set=1"}},
        {"a self-file",
         pc::DisketteKind::SelfFile,
         -1,
         pc::Display::Headless,
         "if=floppy,index=0,driver=raw,offset=5198,size=737280,file.driver=file,file.filename=/dev/fdset/1,readonly=on",
         {"fd=3,set=1"}},
        {"a writable image in a window",
         pc::DisketteKind::ImageFile,
         6,
         pc::Display::Window,
         "if=floppy,index=0,driver=raw,file.driver=file,file.filename=/dev/fdset/1",
         {"fd=3,set=1", "fd=6,set=1"}},
    };
    for (const Case& example : cases) {
        pc::QemuLaunch given = launch(example.kind);
        // With 6 here the drive loses readonly=on and a second descriptor joins set 1; QEMU takes
        // from the set the one whose access mode fits the open.
        given.descriptors.disketteWriting = example.writingDescriptor;
        given.display = example.display;
        const std::vector<std::string> arguments = pc::qemuArguments(given);
        EXPECT_EQ(optionAfter(arguments, "-drive"), example.drive) << example.name;
        std::vector<std::string> sets;
        // optionAfter would stop at the first -add-fd, so the sets are gathered here.
        for (size_t index = 0; index + 1 < arguments.size(); ++index)
            if (arguments[index] == "-add-fd") sets.push_back(arguments[index + 1]);
        EXPECT_EQ(sets, example.descriptorSets) << example.name;
        const bool headless = optionAfter(arguments, "-display") == "none";
        EXPECT_EQ(headless, example.display == pc::Display::Headless) << example.name;
        EXPECT_EQ(arguments.back(), "if=floppy,index=1,file=b,,c.img") << example.name;
    }
}

// The options that would break the command's hold on QEMU, in each spelling that QEMU takes (one
// dash or two; measured: "-pidfile=F" is QEMU's own "invalid option"), and nothing else.
TEST(MachineOptions, RefusedAreThoseThatBreakTheHoldOnQemu) {
    // The third list hides the refused option between others, so looking at the front of the list
    // is not enough.
    const std::vector<std::vector<std::string>> refused = {
        {"-daemonize"},         {"--daemonize"},      {"-m", "8", "-pidfile", "q.pid"},
        {"--pidfile", "q.pid"}, {"-runas", "nobody"}, {"--runas", "nobody"},
        {"-chroot", "/"},       {"--chroot", "/"}};
    for (const std::vector<std::string>& options : refused) {
        const host::Status checked = pc::checkMachineOptions(options);
        ASSERT_FALSE(checked) << options.back();
        EXPECT_NE(checked.error().message.find("is refused: QEMU would"), std::string::npos) << checked.error().message;
    }
    // Near misses: an added value, a longer word, a refused word without its dash as another
    // option's value, and three dashes. The match must be on the whole word with one or two
    // dashes.
    const std::vector<std::vector<std::string>> kept = {
        {}, {"-cpu", "486", "-m", "4"}, {"-daemonize=on"}, {"-pidfiles"}, {"-name", "chroot"}, {"---daemonize"}};
    for (const std::vector<std::string>& options : kept)
        EXPECT_TRUE(pc::checkMachineOptions(options)) << (options.empty() ? "none" : options.front());
}

}  // namespace
