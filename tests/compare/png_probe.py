#!/usr/bin/env python3
"""Reads pixels of a browser screenshot for the compare browser test.

Usage: png_probe.py FILE.png RRGGBB[xN] [DX,DY ...]

Prints "size W H", "ink N" (pixels that are not white), "colours N"
(distinct colours), then "found X Y" for the first pixel of colour RRGGBB
in reading order (or "found none"; with xN, the first that starts a row
of N pixels of that colour, so text's anti-aliasing is not taken for a
filled box), then for each DX,DY the colour of the
pixel at that offset from the found one: "DX,DY RRGGBB" ("DX,DY outside"
beyond the image). Standard library only: the PNG is inflated with zlib.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, chunks, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        sys.exit(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:  # Sub
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:  # Up
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + predictor) & 0xFF
        elif kind != 0:
            sys.exit(f"{path}: unknown filter {kind} in row {y}")
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    width, height, channels, rows = read_png(sys.argv[1])
    colour_text, _, run_text = sys.argv[2].partition("x")
    target = bytes.fromhex(colour_text)
    run = int(run_text) if run_text else 1

    def pixel(x, y):
        at = x * channels
        return bytes(rows[y][at:at + 3])

    ink, colours, found = 0, set(), None
    for y in range(height):
        row = rows[y]
        for x in range(width):
            colour = bytes(row[x * channels:x * channels + 3])
            colours.add(colour)
            if colour != b"\xff\xff\xff":
                ink += 1
            if found is None and colour == target and x + run <= width and all(
                    bytes(row[(x + i) * channels:(x + i) * channels + 3]) == target
                    for i in range(run)):
                found = (x, y)
    print(f"size {width} {height}")
    print(f"ink {ink}")
    print(f"colours {len(colours)}")
    if found is None:
        print("found none")
        return
    print(f"found {found[0]} {found[1]}")
    for offset in sys.argv[3:]:
        dx, dy = (int(v) for v in offset.split(","))
        x, y = found[0] + dx, found[1] + dy
        if 0 <= x < width and 0 <= y < height:
            print(f"{offset} {pixel(x, y).hex()}")
        else:
            print(f"{offset} outside")


if __name__ == "__main__":
    main()
