#!/usr/bin/env python3
"""Draws the module's pictures: the application icon (resource 100) and the
side bitmap of the start and license dialogs (resource 101, 93 by 302 pixels,
16 colours). Both files are committed; run this again only to change them.

    python3 tools/make_resources.py src/resources
"""
import os
import struct
import sys

# The standard 16-colour palette (blue, green, red, reserved).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, TEAL, SILVER, GREY, BLUE, YELLOW, WHITE = 0, 4, 6, 7, 8, 12, 11, 15
OLIVE = 3


def palette_bytes():
    # RGBQUAD is blue, green, red, 0; the table above is written as RGB.
    return b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def pack_rows_4bpp(pixels, width, height):
    """Bottom-up rows of 4-bit indices, each padded to 4 bytes."""
    stride = ((width * 4 + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            value = pixels[y][x] & 15
            if x % 2 == 0:
                row[x // 2] |= value << 4
            else:
                row[x // 2] |= value
        out += row
    return bytes(out)


def pack_mask(mask, width, height):
    """Bottom-up 1-bit AND mask (1 = transparent), rows padded to 4 bytes."""
    stride = ((width + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if mask[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 2835, 2835, 16, 16)


def draw_box(size):
    """A closed carton with a downward arrow: an archive that unpacks."""
    px = [[0] * size for _ in range(size)]
    mask = [[1] * size for _ in range(size)]
    s = size / 32.0

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = colour
                mask[y][x] = 0

    fill(3, 12, 29, 30, BLACK)       # outline of the box
    fill(4, 13, 28, 29, OLIVE)       # box body
    fill(4, 13, 28, 16, YELLOW)      # lid
    fill(14, 13, 18, 29, SILVER)     # tape
    fill(13, 1, 19, 9, BLACK)        # arrow shaft outline
    fill(14, 1, 18, 9, BLUE)
    for i in range(6):               # arrow head
        fill(10 + i, 8 + i, 22 - i, 9 + i, BLUE)
    return px, mask


def icon_image(size):
    px, mask = draw_box(size)
    colours = pack_rows_4bpp(px, size, size)
    andmask = pack_mask(mask, size, size)
    header = info_header(size, size * 2, len(colours) + len(andmask))
    return header + palette_bytes() + colours + andmask


def write_icon(path):
    images = [icon_image(32), icon_image(16)]
    sizes = [32, 16]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


def draw_side(width, height):
    """Vertical bands from navy to teal with a stack of boxes near the foot."""
    px = [[NAVY] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            # Ordered dither between navy and teal, deeper towards the foot.
            level = (y * 16) // height
            threshold = ((x & 3) * 4 + (y & 3)) % 16
            px[y][x] = TEAL if threshold < level else NAVY
    # A white frame line at the right edge separates the picture from the text.
    for y in range(height):
        px[y][width - 1] = GREY
    # Three boxes, stacked.
    for (bx, by, bw, bh) in ((14, 232, 64, 40), (22, 196, 48, 36), (30, 168, 32, 28)):
        for y in range(by, by + bh):
            for x in range(bx, bx + bw):
                edge = y in (by, by + bh - 1) or x in (bx, bx + bw - 1)
                lid = y < by + bh // 4
                tape = abs(x - (bx + bw // 2)) <= 2
                px[y][x] = BLACK if edge else (SILVER if tape else (YELLOW if lid else OLIVE))
    # A white arrow above the stack.
    cx = width // 2
    for y in range(40, 130):
        for x in range(cx - 5, cx + 6):
            px[y][x] = WHITE
    for i in range(16):
        for x in range(cx - 16 + i, cx + 17 - i):
            px[130 + i][x] = WHITE
    return px


def write_bitmap(path, width=93, height=302):
    rows = pack_rows_4bpp(draw_side(width, height), width, height)
    pal = palette_bytes()
    offset = 14 + 40 + len(pal)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + info_header(width, height, len(rows)) + pal + rows)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src", "resources")
    write_icon(os.path.join(folder, "app.ico"))
    write_bitmap(os.path.join(folder, "side.bmp"))


if __name__ == "__main__":
    main()
