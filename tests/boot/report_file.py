"""Looks into a FAT12 diagnosis diskette for the report file tests (report_file_tests.sh).

usage: report_file.py text FILE
         OPSTART.TXT's text up to its end line as `mervok boot` shows what COM1 sent: code page
         437 as UTF-8, each CR LF as LF; status 1 when a line does not end in CR LF
       report_file.py tail FILE
         what follows the report's end line in OPSTART.TXT's text: "ok" when it is CR LF, 1Ah
         and zeros
       report_file.py changes BEFORE AFTER
         "ok" when the images differ only in OPSTART.TXT's sectors and its entry's date and time
       report_file.py break-chain IMAGE
         points the first FAT's entry of OPSTART.TXT's first cluster at the cluster after the next
       report_file.py edit IMAGE set-first FILE CLUSTER | point CLUSTER CLUSTER | size FILE N |
                              attributes FILE N | copy-entry FILE NAME
         damages IMAGE in place: FILE's entry starts at CLUSTER; the FAT entry (in every FAT) of
         the first CLUSTER points to the second; FILE's size is N; FILE's attributes get the bits
         N; a second entry NAME in the root directory holds FILE's first cluster and size. FILE is
         a path of 8.3 names from the root (MAP/X.TXT); CLUSTER a number or FILE:I, the I-th
         cluster of FILE's chain (-1 the last)"""
import sys

NAME = b"OPSTART TXT"
END_LINE = b"Einde van het DIAGNOSE-rapport."


def layout(image):
    """OPSTART.TXT's data bytes and its entry's date and time bytes, as sets of offsets; and the
    offset of its first cluster's FAT entry with that cluster."""
    sector = int.from_bytes(image[11:13], "little")
    per_cluster = image[13]
    reserved = int.from_bytes(image[14:16], "little")
    fats = image[16]
    root_entries = int.from_bytes(image[17:19], "little")
    per_fat = int.from_bytes(image[22:24], "little")
    root = (reserved + fats * per_fat) * sector
    data = root + root_entries * 32
    for entry in range(root, data, 32):
        if image[entry:entry + 11] == NAME:
            cluster = int.from_bytes(image[entry + 26:entry + 28], "little")
            size = int.from_bytes(image[entry + 28:entry + 32], "little")
            first = data + (cluster - 2) * per_cluster * sector
            allowed = set(range(first, first + size)) | set(range(entry + 22, entry + 26))
            return allowed, reserved * sector + cluster * 3 // 2, cluster
    raise SystemExit("OPSTART.TXT not in the root directory")


class Fat12:
    """A FAT12 image's layout, its directory entries by path and its clusters' chains."""

    def __init__(self, image):
        self.image = image
        self.sector = int.from_bytes(image[11:13], "little")
        self.per_cluster = image[13]
        self.reserved = int.from_bytes(image[14:16], "little")
        self.fats = image[16]
        root_entries = int.from_bytes(image[17:19], "little")
        self.per_fat = int.from_bytes(image[22:24], "little")
        self.root = (self.reserved + self.fats * self.per_fat) * self.sector
        self.data = self.root + root_entries * 32

    def entry(self, cluster):
        at = self.reserved * self.sector + cluster * 3 // 2
        pair = int.from_bytes(self.image[at:at + 2], "little")
        return pair >> 4 if cluster & 1 else pair & 0xFFF

    def set_entry(self, cluster, value):
        for fat in range(self.fats):
            at = (self.reserved + fat * self.per_fat) * self.sector + cluster * 3 // 2
            pair = int.from_bytes(self.image[at:at + 2], "little")
            pair = (pair & 0x000F) | value << 4 if cluster & 1 else (pair & 0xF000) | value
            self.image[at:at + 2] = pair.to_bytes(2, "little")

    def chain(self, cluster):
        clusters = []
        while 2 <= cluster < 0xFF0 and cluster not in clusters:
            clusters.append(cluster)
            cluster = self.entry(cluster)
        return clusters

    def slots(self, cluster):
        """The offsets of a directory's entries: the root's (cluster 0) or a folder's."""
        if cluster == 0:
            return range(self.root, self.data, 32)
        size = self.per_cluster * self.sector
        return [self.data + (c - 2) * size + at for c in self.chain(cluster) for at in range(0, size, 32)]

    def find(self, path):
        """The offset of PATH's directory entry."""
        cluster = 0
        for part in path.upper().split("/"):
            name, _, extension = part.partition(".")
            wanted = name.ljust(8).encode() + extension.ljust(3).encode()
            found = [at for at in self.slots(cluster) if self.image[at:at + 11] == wanted]
            if not found:
                raise SystemExit(f"{path} not on the diskette")
            cluster = int.from_bytes(self.image[found[0] + 26:found[0] + 28], "little")
        return found[0]

    def cluster(self, reference):
        if ":" not in reference:
            return int(reference, 0)
        path, index = reference.rsplit(":", 1)
        at = self.find(path)
        return self.chain(int.from_bytes(self.image[at + 26:at + 28], "little"))[int(index)]


def edit(image, command, args):
    fat = Fat12(image)
    if command == "set-first":
        at = fat.find(args[0])
        image[at + 26:at + 28] = fat.cluster(args[1]).to_bytes(2, "little")
    elif command == "point":
        fat.set_entry(fat.cluster(args[0]), fat.cluster(args[1]))
    elif command == "size":
        at = fat.find(args[0])
        image[at + 28:at + 32] = int(args[1], 0).to_bytes(4, "little")
    elif command == "attributes":
        at = fat.find(args[0])
        image[at + 11] |= int(args[1], 0)
    elif command == "copy-entry":
        at = fat.find(args[0])
        free = next(slot for slot in fat.slots(0) if image[slot] in (0, 0xE5))
        name, _, extension = args[1].upper().partition(".")
        image[free:free + 32] = name.ljust(8).encode() + extension.ljust(3).encode() + image[at + 11:at + 32]
    else:
        raise SystemExit(f"unknown edit {command}")


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 1)[1].strip())
        return 0 if argv else 2
    if argv[0] == "text":
        text = open(argv[1], "rb").read()
        end = text.find(END_LINE + b"\r\n")
        text = text[:end + len(END_LINE) + 2] if end >= 0 else text.rstrip(b"\0")
        lines = text.split(b"\n")[:-1]
        sys.stdout.write(text.replace(b"\r\n", b"\n").decode("cp437"))
        return 0 if end >= 0 and all(line.endswith(b"\r") for line in lines) else 1
    elif argv[0] == "tail":
        text = open(argv[1], "rb").read()
        end = text.find(END_LINE)
        text = text[end + len(END_LINE):] if end >= 0 else text
        print("ok" if end >= 0 and text[:3] == b"\r\n\x1a" and not text[3:].strip(b"\0") else repr(text[:40]))
    elif argv[0] == "changes":
        before, after = open(argv[1], "rb").read(), open(argv[2], "rb").read()
        allowed, _, _ = layout(before)
        changed = [at for at in range(len(before)) if before[at] != after[at]]
        outside = [hex(at) for at in changed if at not in allowed]
        print("ok" if changed and not outside and len(before) == len(after)
              else f"{len(changed)} bytes changed, outside the file: {outside[:8]}")
    elif argv[0] == "break-chain":
        image = bytearray(open(argv[1], "rb").read())
        _, at, cluster = layout(image)
        pair = int.from_bytes(image[at:at + 2], "little")
        target = cluster + 2
        pair = (pair & 0x000F) | target << 4 if cluster & 1 else (pair & 0xF000) | target
        image[at:at + 2] = pair.to_bytes(2, "little")
        open(argv[1], "wb").write(image)
    elif argv[0] == "edit":
        image = bytearray(open(argv[1], "rb").read())
        edit(image, argv[2], argv[3:])
        open(argv[1], "wb").write(image)
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
