#!/usr/bin/python3
# BMP files no common program writes, made from a PPM source: 2-bit
# indices, run-length codes with absolute runs, moves and an early end,
# bit-field masks of several widths, and headers that describe what the
# reader refuses. make_fixtures.sh calls it as
#   make_by_hand.py KIND SOURCE.ppm OUT.bmp
import struct
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    w, h = int(fields[1]), int(fields[2])
    px = data[at:at + 3 * w * h]
    return w, h, [tuple(px[3 * i:3 * i + 3]) for i in range(w * h)]


def bmp(w, h, depth, compression, pixels, table=b"", masks=b"", info=40, extra=b""):
    """File header, a 40-byte (or longer, zero-filled) information header,
    masks, colour table and pixel bytes."""
    head = struct.pack("<IiiHHIIiiII", info, w, h, 1, depth, compression, len(pixels), 2835,
                       2835, len(table) // 4, 0)
    head += masks[:max(0, info - 40)]
    head += bytes(max(0, info - len(head)))
    after = masks[max(0, info - 40):] if info == 40 else b""
    offset = 14 + len(head) + len(after) + len(table)
    body = head + after + table + pixels + extra
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def palette_of(px, most):
    colours = sorted(set(px))
    assert len(colours) <= most, len(colours)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    return table, {c: k for k, c in enumerate(colours)}


def stored_rows(w, h, depth, value):
    """Rows bottom first, packed high bits first, padded to 4 bytes."""
    out = b""
    for y in reversed(range(h)):
        bits = 0
        n = 0
        row = bytearray()
        for x in range(w):
            bits = bits << depth | value(x, y)
            n += depth
            if n == 8:
                row.append(bits)
                bits = n = 0
        if n:
            row.append(bits << (8 - n))
        row += bytes(-len(row) % 4)
        out += bytes(row)
    return out


def rle(w, h, index, four, moves):
    """Run-length codes, bottom row first: runs of repeats as encoded runs,
    the rest as absolute runs (at least 3 pixels, padded to 16 bits). With
    `moves`, a row whose pixels are all index 0 is passed over with a move
    up, leading zeros with a move right, and the codes end at the first
    row from which every pixel left is 0."""
    def pixel_bytes(seq):
        if not four:
            return bytes(seq)
        seq = list(seq) + [0] * (len(seq) & 1)
        return bytes(seq[i] << 4 | seq[i + 1] for i in range(0, len(seq), 2))

    codes = bytearray()
    rows = [[index(x, y) for x in range(w)] for y in reversed(range(h))]
    r = 0
    while r < len(rows):
        if moves and all(v == 0 for row in rows[r:] for v in row):
            break
        row = rows[r]
        if moves and all(v == 0 for v in row) and r + 1 < len(rows):
            codes += bytes((0, 2, 0, 1))
            r += 1
            continue
        x = 0
        if moves:
            while x < w and row[x] == 0:
                x += 1
            if x >= 2:
                codes += bytes((0, 2, x, 0))
            else:
                x = 0
        while x < w:
            n = 1
            while x + n < w and row[x + n] == row[x] and n < 255:
                n += 1
            if n >= 2 or w - x < 3:
                n = min(n, w - x) if n >= 2 else 1
                v = row[x] << 4 | row[x] if four else row[x]
                codes += bytes((n, v))
                x += n
                continue
            # An absolute run up to the next repeat.
            end = x + 1
            while end < w and end - x < 255 and not (end + 1 < w and row[end + 1] == row[end]):
                end += 1
            n = end - x
            if n < 3:
                codes += bytes((1, row[x] << 4 | row[x] if four else row[x]))
                x += 1
                continue
            data = pixel_bytes(row[x:end])
            codes += bytes((0, n)) + data + bytes(len(data) & 1)
            x = end
        codes += bytes((0, 0))
        r += 1
    codes += bytes((0, 1))
    return bytes(codes)


def main():
    kind, src, out = sys.argv[1:4]
    if kind == "widen4":
        # A PPM of 4-bit values shifted up, each value's bits repeated.
        d = open(src, "rb").read()
        head = b"\n".join(d.split(b"\n", 3)[:3]) + b"\n"
        open(out, "wb").write(head + bytes(v | v >> 4 for v in d[len(head):]))
        return
    w, h, px = read_ppm(src)
    at = lambda x, y: px[y * w + x]
    if kind in ("pal2", "rle8", "rle4", "rle8_moves", "rle4_moves"):
        depth = {"pal2": 2, "rle4": 4, "rle4_moves": 4}.get(kind, 8)
        table, idx = palette_of(px, 1 << depth)
        index = lambda x, y: idx[at(x, y)]
        if kind == "pal2":
            data = bmp(w, h, 2, 0, stored_rows(w, h, 2, index), table)
        else:
            four = depth == 4
            data = bmp(w, h, depth, 2 if four else 1, rle(w, h, index, four, "moves" in kind),
                       table)
    elif kind.startswith("fields"):
        # fields_RRGGBB[AA]_DEPTH: channel widths in bits, red highest.
        spec, depth = kind.split("_")[1], int(kind.split("_")[2])
        widths = [int(spec[i:i + 2]) for i in range(0, len(spec), 2)]
        masks = []
        shift = sum(widths)
        for bits in widths:
            shift -= bits
            masks.append(((1 << bits) - 1) << shift)
        if len(masks) == 4:  # alpha first in the widths, last in the masks
            masks = masks[1:] + masks[:1]
        rows = b""
        for y in reversed(range(h)):
            row = b""
            for x in range(w):
                r, g, b = at(x, y)
                v = 0
                for c, m in zip((r, g, b), masks[:3]):
                    bits = bin(m).count("1")
                    low = (m & -m).bit_length() - 1
                    v |= (c >> (8 - bits) if bits <= 8 else c << (bits - 8)) << low
                if len(masks) == 4:
                    v |= masks[3]
                row += v.to_bytes(depth // 8, "little")
            rows += row + bytes(-len(row) % 4)
        packed = b"".join(struct.pack("<I", m) for m in masks)
        data = bmp(w, h, depth, 3, rows, masks=packed, info=40 if len(masks) == 3 else 108)
    else:
        sys.exit("unknown kind " + kind)
    open(out, "wb").write(data)


main()
