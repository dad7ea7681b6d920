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
         points the first FAT's entry of OPSTART.TXT's first cluster at the cluster after the next"""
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
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
