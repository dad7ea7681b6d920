/*
 * Answers whether a device or a file is mounted by turning the question into "major:minor" texts
 * and looking each up in the kernel's mount table. A disk is tried under its own number first,
 * then under those of its partitions, which sysfs lists; a file is traced through the loop devices
 * it backs. Nothing is kept between calls, so an answer holds only for the moment of reading. A
 * folder or file that cannot be read gives an empty text, the same as "not mounted".
 */
#include "drive/mounts.h"

#include "host/folder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace drive {

namespace {

std::string deviceNumberText(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// mountinfo escapes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescaped(const std::string& text) {
    std::string result;
    for (size_t index = 0; index < text.size(); ++index) {
        // Near the end of the text substr returns fewer than three characters, which the size
        // check below turns away, so a trailing backslash is kept as it stands.
        const std::string octal = text.substr(index + 1, 3);
        if (text[index] == '\\' && octal.size() == 3 &&
            octal.find_first_not_of("01234567") == std::string::npos) {
            result += static_cast<char>(std::stoi(octal, nullptr, 8));
            // With the loop's own step this passes all four characters: \040 becomes one blank, as
            // octal 40 is 32.
            index += 3;
        } else {
            result += text[index];
        }
    }
    return result;
}

// Fields 3 and 5 of a mountinfo line: "36 35 98:0 /sub /mnt/point options ... - type source".
std::string mountPointOf(const std::string& deviceNumber) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point;
        if (fields >> id >> parent >> number >> root >> point && number == deviceNumber) {
            return unescaped(point);
        }
    }
    return "";
}

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The device numbers ("8:17") of the folders below `folder` that are block devices of their own:
// the partitions of a disk in /sys/dev/block/MAJOR:MINOR.
std::vector<std::string> partitionNumbers(const std::string& folder) {
    std::vector<std::string> numbers;
    const host::Result<std::vector<std::string>> names = host::folderEntries(folder);
    if (!names) return numbers;
    for (const std::string& name : *names) {
        const std::string child = folder + "/" + name;
        struct stat status;
        // In sysfs the folder of a partition holds a file named "partition"; the disk's other
        // folders lack it.
        if (name[0] != '.' && ::stat((child + "/partition").c_str(), &status) == 0) {
            numbers.push_back(firstLine(child + "/dev"));
        }
    }
    return numbers;
}

} // namespace

std::string mountPointOfDevice(dev_t device) {
    const std::string number = deviceNumberText(device);
    std::string point = mountPointOf(number);
    if (!point.empty()) return point;
    for (const std::string& partition : partitionNumbers("/sys/dev/block/" + number)) {
        point = mountPointOf(partition);
        if (!point.empty()) return point;
    }
    return "";
}

std::string mountPointOfFile(dev_t fileDevice, ino_t fileInode) {
    const host::Result<std::vector<std::string>> names = host::folderEntries("/sys/block");
    if (!names) return "";
    for (const std::string& name : *names) {
        if (name.compare(0, 4, "loop") != 0) continue;
        const std::string backing = firstLine("/sys/block/" + name + "/loop/backing_file");
        struct stat status;
        // Device and inode number together identify a file, so the backing file is recognised
        // under another path or hard link too. A loop device with nothing attached gives an empty
        // name and is passed over.
        if (backing.empty() || ::stat(backing.c_str(), &status) != 0 ||
            status.st_dev != fileDevice || status.st_ino != fileInode) {
            continue;
        }
        const std::string point = mountPointOf(firstLine("/sys/block/" + name + "/dev"));
        if (!point.empty()) return point;
    }
    return "";
}

} // namespace drive
