"""The README's figures against the build that this README describes: the size of MERVOK.EXE and
of its parts (from the linker's map), the size of DIAGNOSE.COM, and the sectors in which each
diagnosis diskette differs from its image after a writable boot (each booted in QEMU with
`mervok boot --writable` on a copy, then compared with `mervok verify`). A change of the code
that moves a figure fails here until the README says the new one.

Usage: readme_facts_tests.py MERVOK README BARE_EXE BARE_MAP DIAGNOSE_COM DIAG360 DIAG720 DIAG144
Exit status: 0 when every figure holds, 1 when one does not, 2 for a bad call.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

BOOT_SECONDS = 90
failures = 0


def check(name, expected, actual):
    global failures
    if expected == actual:
        print(f"ok: {name}: {actual}")
    else:
        failures += 1
        print(f"FAIL: {name}: the README says {actual!r}, the build gives {expected!r}")


def grouped(number):
    return f"{number:,}"


def said(text, pattern, name):
    """The README's words that `pattern`'s groups catch, or None (a failure) when it has none."""
    global failures
    found = re.search(pattern, text)
    if not found:
        failures += 1
        print(f"FAIL: {name}: no such sentence in the README (/{pattern}/)")
    return found


def map_sections(path):
    """{section: (address, size)} of the linker map's output sections and input pieces."""
    sections = {}
    lines = open(path).read().splitlines()
    for index, line in enumerate(lines):
        found = re.match(r"^ (\.\S+)\s*(0x[0-9a-f]+)?\s*(0x[0-9a-f]+)?", line)
        if not found:
            continue
        name, address, size = found.groups()
        if address is None and index + 1 < len(lines):
            following = re.match(r"^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)", lines[index + 1])
            if following:
                address, size = following.groups()
        if address is not None and size is not None:
            sections.setdefault(name, (int(address, 16), int(size, 16)))
    return sections


def changed_sectors(mervok, image, work):
    """The sectors `mervok verify` names after a writable boot of a copy of `image`."""
    copy = os.path.join(work, os.path.basename(image))
    shutil.copyfile(image, copy)
    booted = subprocess.run([mervok, "boot", "--writable", "--seconds", "60", copy], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=BOOT_SECONDS)
    if booted.returncode != 0:
        return f"the boot failed ({booted.returncode}): {booted.stderr.strip()[-200:]}"
    compared = subprocess.run([mervok, "verify", image, copy], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True)
    found = re.search(r"^Different in \d+ of [\d,]+ sectors: sectors (.*) \(sectors counted from 0\)$",
                      compared.stdout, re.MULTILINE)
    return sector_numbers(found.group(1)) if found else f"no difference: {compared.stdout.strip()[-200:]}"


def sector_numbers(text):
    """'7, 46-47' (mervok verify) or '7, 46 and 47' (the README): the sectors, one by one."""
    sectors = []
    for part in re.split(r", | and ", text):
        first, _, last = part.partition("-")
        sectors += range(int(first), int(last or first) + 1)
    return ", ".join(map(str, sectors))


def main():
    if len(sys.argv) != 9:
        print(__doc__)
        return 0 if sys.argv[1:] == ["--help"] else 2
    mervok, readme, bare, bare_map, diagnose, *images = sys.argv[1:]
    text = " ".join(open(readme).read().split())  # one space for every line break

    found = said(text, r"The executable is ([\d,]+) bytes: the 512-byte header, then its load image of (\d+) bytes "
                       r"of build identification, a data area of ([\d,]+) bytes .*?a code area of ([\d,]+) bytes "
                       r"and the stack area of ([\d,]+) bytes", "MERVOK.EXE")
    if found:
        sections = map_sections(bare_map)
        data_begin = sections[".area.data.begin"][0]
        code_begin = sections[".area.code.begin"][0]
        stack_begin, stack_bytes = sections[".area.stack"]
        check("MERVOK.EXE's size", grouped(os.path.getsize(bare)), found.group(1))
        check("its build identification", str(sections[".buildid"][1]), found.group(2))
        check("its data area", grouped(code_begin - data_begin), found.group(3))
        check("its code area", grouped(stack_begin - code_begin), found.group(4))
        check("its stack area", grouped(stack_bytes), found.group(5))

    found = said(text, r"`DIAGNOSE.COM` \(`diagnose/`, freestanding C\+\+, ([\d,]+) bytes\)", "DIAGNOSE.COM")
    if found:
        check("DIAGNOSE.COM's size", grouped(os.path.getsize(diagnose)), found.group(1))

    sectors = r"(\d+(?:, \d+)* and \d+)"
    found = said(text, rf"sectors {sectors} on the 720 KB diskette, {sectors} on the 360 KB one and {sectors} on "
                       r"the 1\.44 MB one", "the sectors a writable boot changes")
    if found:
        with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(len(images)) as pool:
            changed = list(pool.map(lambda image: changed_sectors(mervok, image, work), images))
        for name, built, written in zip(("360 KB", "720 KB", "1.44 MB"), changed,
                                        (found.group(2), found.group(1), found.group(3))):
            check(f"the sectors a writable boot changes on the {name} diskette", built, sector_numbers(written))

    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
