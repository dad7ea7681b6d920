#!/usr/bin/env python3
"""`mervok inspect --json` against `mervok inspect`: for a self-file, a raw image, a broken
self-file and a file that is neither, Python's json reads the object, and every fact in it is
the one the text report shows; the exit status is the same; no number exceeds the file's size.

    inspect_json_tests.py MERVOK SELF-FILE DIAGNOSIS-IMAGE
"""
import json
import os
import re
import subprocess
import sys
import tempfile

failures = 0


def check(name, expected, actual):
    global failures
    if expected == actual:
        print(f"ok: {name}")
    else:
        print(f"FAIL: {name}: expected {expected!r}, got {actual!r}")
        failures += 1


def grouped(number):
    return f"{number:,}"


def sections_of(text):
    """{section: {label: [value, continuation...]}}, and the root directory's rows."""
    sections, rows, section, label = {}, [], None, None
    for line in text.splitlines():
        if not line:
            continue
        if not line.startswith(" "):
            section = sections.setdefault(line, {})
            continue
        row = re.match(r"^  (\S+)\s+([-RHSAD]{5})\s+(<DIR>|[\d,]+)\s+(\S*)\s+(\S+)$", line)
        if section is sections.get("Root directory") and row and row.group(1) != "Name":
            rows.append(row.groups())
            continue
        if line[2:22].strip():
            label = line[2:22].strip()
            section[label] = [line[22:]]
        elif label is not None and line.startswith(" " * 22):
            section[label].append(line[22:])
    return sections, rows


def quoted(text):
    return '"' + text + '"'


def check_image(name, image, sections, rows):
    boot = image["boot_sector"]
    facts = {
        "OEM name": quoted(boot["oem_name"]),
        "Bytes per sector": str(boot["bytes_per_sector"]),
        "Sectors per cluster": str(boot["sectors_per_cluster"]),
        "Reserved sectors": str(boot["reserved_sectors"]),
        "FATs": f"{boot['fats']} of {boot['sectors_per_fat']} sectors",
        "Root entries": str(boot["root_entries"]),
        "Total sectors": grouped(boot["total_sectors"]),
        "Media descriptor": f"0x{boot['media_descriptor']:02X}",
        "Sectors per track": str(boot["sectors_per_track"]),
        "Heads": str(boot["heads"]),
        "Hidden sectors": str(boot["hidden_sectors"]),
        "Volume serial": boot["volume_serial"],
        "Volume label": quoted(boot["volume_label"]),
        "File system type": quoted(boot["file_system_type"]),
        "Boot signature": "present (55 AA)" if boot["boot_signature"] else "missing",
    }
    for label, value in facts.items():
        check(f"{name}: {label}", value, sections["Boot sector"][label][0])
    check_lines = sections["Boot sector"]["Diskette check"]
    check(f"{name}: the diskette check", image["diskette_check"]["layout_of_format"],
          check_lines[0].startswith("the layout of"))
    check(f"{name}: its mismatches", image["diskette_check"]["mismatches"], check_lines[1:])
    directory = image["root_directory"]
    check(f"{name}: the directory's label", directory["volume_label"] or "none",
          sections["Root directory"]["Volume label"][0])
    entries = [(entry["name"], entry["attributes"], "<DIR>" if entry["directory"] else grouped(entry["size"]),
                entry["date"] or "", entry["time"]) for entry in directory["entries"]]
    check(f"{name}: the directory's entries", entries, rows)


def numbers_in(value):
    if isinstance(value, bool):
        return []
    if isinstance(value, int):
        return [value]
    if isinstance(value, dict):
        return [number for item in value.values() for number in numbers_in(item)]
    if isinstance(value, list):
        return [number for item in value for number in numbers_in(item)]
    return []


def inspect(mervok, path, *options):
    done = subprocess.run([mervok, "inspect", *options, path], capture_output=True, text=True)
    return done.returncode, done.stdout


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    mervok, self_file, diagnosis_image = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        broken = os.path.join(work, "BROKEN.EXE")
        with open(self_file, "rb") as source:
            data = bytearray(source.read())
        data[len(data) - 737280 - 20] ^= 0x64  # byte 12 of the trailer: '<' becomes 'X'
        with open(broken, "wb") as out:
            out.write(data)
        neither = os.path.join(work, "ODD.BIN")
        with open(neither, "wb") as out:
            out.write(b"PK\x03\x04" + bytes(737280 + 1))

        for name, path, kind in [("self-file", self_file, "self-file"), ("raw image", diagnosis_image, "image"),
                                 ("broken self-file", broken, "self-file"), ("neither", neither, "neither")]:
            text_status, text = inspect(mervok, path)
            json_status, output = inspect(mervok, path, "--json")
            check(f"{name}: the same exit status", text_status, json_status)
            facts = json.loads(output)
            check(f"{name}: kind", kind, facts["kind"])
            size = os.path.getsize(path)
            check(f"{name}: size", size, facts["size"])
            big = [number for number in numbers_in(facts) if number > size]
            check(f"{name}: no number above the file's size", [], big)
            if kind == "neither":
                check(f"{name}: one line", 1, text.count("\n"))
                line = f"{grouped(size)} bytes beginning {facts['neither']['first_bytes']}: neither"
                check(f"{name}: size and first bytes", True, line in text)
                check(f"{name}: the reason", True, text.rstrip("\n").endswith(facts["neither"]["reason"]))
                continue
            sections, rows = sections_of(text)
            head = sections["Self-file" if kind == "self-file" else "Diskette image"]
            check(f"{name}: size", f"{grouped(size)} bytes", head["Size"][0])
            form = facts["format"]
            check(f"{name}: format", f"{form['name']} ({grouped(form['sectors'])} sectors, "
                                     f"{grouped(form['image_bytes'])} bytes)", head["Format by size"][0])
            check(f"{name}: SHA-256", facts["image"]["sha256"], head["Image SHA-256"][0])
            check(f"{name}: CRC-32", facts["image"]["crc32"], head["Image CRC-32"][0])
            if kind == "self-file":
                placement = facts["self_file"]
                for label, key in [("Trailer position", "trailer_position"), ("Image offset", "image_offset")]:
                    check(f"{name}: {label}", f"{grouped(placement[key])} (0x{placement[key]:08X})", head[label][0])
                difference = placement["trailer_difference"]
                trailer = head["Trailer"][0]
                check(f"{name}: trailer found", placement["trailer_found"], trailer == "found")
                if difference:
                    check(f"{name}: the trailer's first difference", True,
                          trailer.startswith(f"not found: byte {difference['offset']} is "
                                             f"0x{difference['found']:02X}") and
                          f"not 0x{difference['expected']:02X}" in trailer)
                dos = facts["dos_program"]
                check(f"{name}: the DOS program's verdict", dos["accepts"],
                      head["DOS program"][0].startswith("accepts it"))
                if not dos["accepts"]:
                    check(f"{name}: the DOS program's explanation, exit code and message",
                          [dos["explanation"], f"exit code {dos['exit_code']}, showing", quoted(dos["message"])],
                          head["DOS program"])
            check_image(name, facts["image"], sections, rows)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
