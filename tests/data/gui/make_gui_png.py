#!/usr/bin/env python3
"""Writes gui.png, the GUI tests' style texture: every default source
rectangle filled with its own opaque colour, the rest transparent, so a
pixel read back from the window tells which image was drawn there."""
import struct
import sys
import zlib

SIZE = 256
# (left, top, right, bottom) -> RGBA; later entries are drawn over earlier ones.
REGIONS = [
    ((1, 1, 129, 25), (255, 0, 0, 255)),      # button up, switch off up
    ((1, 26, 129, 50), (0, 255, 0, 255)),     # button down, switch on up
    ((1, 51, 197, 67), (0, 0, 255, 255)),     # slider track
    ((1, 68, 33, 84), (255, 255, 0, 255)),    # knob up
    ((34, 68, 66, 84), (255, 0, 255, 255)),   # knob down
    ((1, 139, 129, 163), (0, 255, 255, 255)), # switch off down
    ((1, 164, 129, 188), (255, 128, 0, 255)), # switch on down
]


def main(out):
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    for (l, t, r, b), colour in REGIONS:
        for y in range(t, b):
            for x in range(l, r):
                pixels[y][x] = colour
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "gui.png")
