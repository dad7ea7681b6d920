#!/usr/bin/env python3
"""Converts a binary PPM picture (P6, as QEMU's screendump writes it) into a PNG file.

usage: ppm_to_png.py INPUT.ppm OUTPUT.png

Only Python's standard library is used (zlib for the compression). As a module (scripts/ on
sys.path): ppm_to_png.convert(PPM_PATH, PNG_PATH), which raises OSError or ValueError."""
import struct
import sys
import zlib


def read_ppm(data):
    """(width, height, pixels) of a binary PPM picture; ValueError when `data` is not one or is cut
    short. Every scan ends at the end of `data`."""
    cut_short = ValueError("the PPM picture is cut short")
    fields = []
    position = 0
    while len(fields) < 4:
        while position < len(data) and data[position:position + 1].isspace():
            position += 1
        if position >= len(data):
            raise cut_short
        if data[position:position + 1] == b"#":
            end = data.find(b"\n", position)
            if end < 0:
                raise cut_short
            position = end + 1
            continue
        end = position
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or not all(field.isdigit() for field in fields[1:]) or int(fields[3]) != 255:
        raise ValueError("not a binary PPM picture with 8 bits per colour")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise cut_short
    return width, height, pixels


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(width, height, pixels):
    rows = b"".join(b"\0" + pixels[row * width * 3:(row + 1) * width * 3] for row in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(rows, 9))
            + png_chunk(b"IEND", b""))


def convert(ppm_path, png_path):
    """Writes the PPM picture in the file `ppm_path` as a PNG file `png_path`; OSError or
    ValueError (the picture is not a binary PPM, or is cut short) when it cannot."""
    with open(ppm_path, "rb") as source:
        width, height, pixels = read_ppm(source.read())
    with open(png_path, "wb") as target:
        target.write(write_png(width, height, pixels))


def main(arguments):
    if len(arguments) == 1 and arguments[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(arguments) != 2:
        print("usage: ppm_to_png.py INPUT.ppm OUTPUT.png", file=sys.stderr)
        return 2
    try:
        convert(arguments[0], arguments[1])
    except (OSError, ValueError) as error:
        print(f"ppm_to_png.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
