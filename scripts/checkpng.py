#!/usr/bin/env python3
"""Checks that a PNG file is a real picture: at least MIN_WIDTH x MIN_HEIGHT
pixels and not one flat colour. Standard library only.

usage: checkpng.py FILE [MIN_WIDTH MIN_HEIGHT]
"""
import struct
import sys
import zlib


def main():
    path = sys.argv[1]
    min_width, min_height = (int(v) for v in (sys.argv[2:4] or (400, 300)))
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"checkpng: {path} is no PNG")
    pos, header, pixels = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            header = struct.unpack(">II", data[pos + 8:pos + 16])
        elif kind == b"IDAT":
            pixels += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height = header or (0, 0)
    if width < min_width or height < min_height:
        sys.exit(f"checkpng: {path} is {width}x{height}, smaller than {min_width}x{min_height}")
    # One flat colour leaves a handful of byte values, whatever the row filters.
    values = len(set(zlib.decompress(pixels)))
    if values < 32:
        sys.exit(f"checkpng: {path} holds only {values} byte values: a blank window?")
    print(f"{path}: {width}x{height}, {values} byte values")


if __name__ == "__main__":
    main()
