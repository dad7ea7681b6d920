#!/usr/bin/env python3
"""Decodes a PC's text screen: video memory at B8000h (80 columns, a character byte and an
attribute byte per cell, code page 437), as saved by QEMU's monitor (pmemsave 0xb8000 4000 FILE).

usage: screen_text.py SCREEN.BIN

Writes the screen's lines as UTF-8 to standard output, without their trailing blanks and without
the empty lines at the bottom. As a module (scripts/ on sys.path): screen_text.lines(DATA)."""
import sys

COLUMNS = 80


def lines(data):
    """The rows of the screen memory `data`, decoded, without their trailing blanks: every row
    there is, empty ones included."""
    characters = bytes(data[0::2]).decode("cp437")
    return [characters[row:row + COLUMNS].rstrip()
            for row in range(0, len(characters) // COLUMNS * COLUMNS, COLUMNS)]


def main(arguments):
    if arguments in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(arguments) != 1:
        print("usage: screen_text.py SCREEN.BIN", file=sys.stderr)
        return 2
    try:
        with open(arguments[0], "rb") as source:
            rows = lines(source.read())
    except OSError as error:
        print(f"screen_text.py: {error}", file=sys.stderr)
        return 1
    while rows and not rows[-1]:
        rows.pop()
    sys.stdout.buffer.write("".join(row + "\n" for row in rows).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
