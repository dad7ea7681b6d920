"""Checks a diagnosis report's memory test above 1 MB against the BIOS's own map of the memory.

QEMU's BIOS writes its E820 map to its log (the debug port 402h): the last lines after
"e820 map has N items:". The report's line "Geheugen boven 1 MB" and the lines below it name the
ranges tested; they must be exactly the usable (type 1) ranges from 1 MB up to 4 GB, touch no
range of another type, and the line must say "in orde" with the kilobytes they hold.

usage: memory_map.py REPORT BIOS_LOG
Prints one line per check ("ok: ..." or "FAIL: ..."); exit status 1 when one failed."""
import re
import sys

MB, FOUR_GB = 1 << 20, 1 << 32
LABEL = "Geheugen boven 1 MB"


def bios_map(log):
    """The last E820 map that the BIOS logged, as (first, end, type)."""
    entries = []
    for line in log.splitlines():
        if re.match(r"e820 map has \d+ items:", line):
            entries = []
        found = re.match(r"\s*\d+: ([0-9a-f]{16}) - ([0-9a-f]{16}) = (\d+)", line)
        if found:
            entries.append((int(found[1], 16), int(found[2], 16), int(found[3])))
    return entries


def report_ranges(report):
    """The value of the report's line, and the ranges listed below it."""
    lines = report.splitlines()
    for index, line in enumerate(lines):
        if line.startswith(LABEL):
            value = line.split(": ", 1)[1]
            ranges = []
            for below in lines[index + 1:]:
                found = re.fullmatch(r" {22}([0-9A-F]{8,10})h-([0-9A-F]{8,10})h", below)
                if not found:
                    break
                ranges.append((int(found[1], 16), int(found[2], 16)))
            return value, ranges
    return None, []


def main(argv):
    if len(argv) != 2 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 1)[1].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    report = open(argv[0], encoding="utf-8").read()
    entries = bios_map(open(argv[1], encoding="latin-1").read())
    value, tested = report_ranges(report)
    usable = [(max(first, MB), min(end, FOUR_GB)) for first, end, kind in entries
              if kind == 1 and end > MB and first < FOUR_GB]
    failures = 0

    def check(name, passed, detail):
        nonlocal failures
        print(("ok: " if passed else "FAIL: ") + name + ("" if passed else ": " + detail))
        failures += not passed

    check("the BIOS logged its E820 map", bool(entries), "no map in the BIOS's log")
    check("the report tests every usable range above 1 MB", tested == usable and bool(usable),
          f"tested {[(hex(a), hex(b)) for a, b in tested]}, usable {[(hex(a), hex(b)) for a, b in usable]}")
    reserved = [(first, end) for first, end, kind in entries if kind != 1]
    overlaps = [(hex(a), hex(b)) for a, b in tested for c, d in reserved if a < d and c < b]
    check("nothing reserved is tested", not overlaps, f"tested ranges overlap reserved ones: {overlaps}")
    kilobytes = sum(end - first for first, end in usable) // 1024
    expected = f"in orde, {kilobytes} KB getest (INT 15h E820h)"
    check("the test above 1 MB passes", value == expected, f"'{value}', not '{expected}'")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
