"""Reads an 80 x 25 text screen back from DOSBox's screenshot (640 x 400, 8 x 16 cells) with no
help from the program: each cell's two colours, and its glyph as a mask of the pixels in its
foreground colour, which a glyph atlas (made from a screenshot of all 256 characters) turns
back into the characters it can be."""
import struct
import zlib

COLUMNS, ROWS, CELL_W, CELL_H = 80, 25, 8, 16

# The 16 text colours of a VGA, in the attribute's order.
PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def read_png(data):
    """(width, height, rows of (r, g, b) pixels) of an 8-bit palette or RGB PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 3) or interlace:
                raise ValueError("unsupported PNG: depth %d colour type %d" % (depth, colour))
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    bpp = 1 if colour == 3 else 3
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if filter_type == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filter_type == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        previous = line
        if colour == 3:
            rows.append([palette[v] for v in line])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, 3)])
    return width, height, rows


def colour_number(rgb):
    """The text colour nearest to a pixel."""
    return min(range(16), key=lambda n: sum((p - q) ** 2 for p, q in zip(PALETTE[n], rgb)))


def colour_grid(png):
    """The text colour of every pixel, row after row."""
    width, height, pixels = read_png(png)
    if (width, height) != (COLUMNS * CELL_W, ROWS * CELL_H):
        raise ValueError("a %d x %d screenshot is no 80 x 25 text screen" % (width, height))
    known = {p: colour_number(p) for p in set(p for row in pixels for p in row)}
    return [[known[p] for p in row] for row in pixels]


def cells(png):
    """Each cell, row after row, as (mask, foreground, background): mask is a tuple of 16 row
    bytes of the pixels that are not background; foreground is None for a blank cell."""
    numbers = colour_grid(png)
    out = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            block = [numbers[r * CELL_H + y][c * CELL_W:(c + 1) * CELL_W] for y in range(CELL_H)]
            counts = {}
            for line in block:
                for n in line:
                    counts[n] = counts.get(n, 0) + 1
            # The background is the colour of most pixels, except in glyphs such as the full
            # block; a cell of one colour is blank in that colour.
            colours = sorted(counts, key=lambda n: -counts[n])
            background = colours[0]
            foreground = colours[1] if len(colours) > 1 else None
            mask = tuple(sum(1 << (7 - x) for x in range(CELL_W) if line[x] != background)
                         for line in block)
            out.append((mask, foreground, background))
    return out


def normalise(cell):
    """A cell in a form that does not depend on which of its colours covers more pixels: the
    mask of the pixels in the lower colour number, then the lower and the higher number."""
    mask, fg, bg = cell
    if fg is None:
        return (None, bg)
    if fg < bg:
        return (mask, fg, bg)
    return (tuple(~m & 0xFF for m in mask), bg, fg)


class Atlas:
    """The glyph of every character, from a screenshot of SCREENS.EXE GLYPHS (characters 0-255
    in rows 0-3, 64 a row, grey on black)."""

    def __init__(self, png):
        numbers = colour_grid(png)
        self.masks = []
        for ch in range(256):
            top, left = (ch // 64) * CELL_H, (ch % 64) * CELL_W
            block = [numbers[top + y][left:left + CELL_W] for y in range(CELL_H)]
            if any(n not in (0, 7) for line in block for n in line):
                raise ValueError("character %02Xh is not grey on black in the chart" % ch)
            self.masks.append(tuple(sum(1 << (7 - x) for x in range(CELL_W) if line[x] == 7)
                                    for line in block))

    def expected(self, char, attribute):
        """What the screenshot's cell shows for a character in an attribute (without blink)."""
        fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
        mask = self.masks[char]
        if fg == bg or not any(mask):
            return (None, bg)
        if all(m == 0xFF for m in mask):
            return (None, fg)
        return normalise((mask, fg, bg))


# The golden screens' glyphs (tests/golden.h): code page 437, with the PC's pictures for the
# control characters and 7Fh, 00h as a space and FFh as a no-break space.
_CONTROL_GLYPHS = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"


def glyph(byte):
    if byte == 0:
        return " "
    if byte < 0x20:
        return _CONTROL_GLYPHS[byte - 1]
    if byte == 0x7F:
        return "\u2302"
    if byte == 0xFF:
        return "\u00a0"
    return bytes([byte]).decode("cp437")


_BYTE_OF_GLYPH = {}
for _b in range(255, -1, -1):
    _BYTE_OF_GLYPH[glyph(_b)] = _b


def read_golden(path):
    """The cells of a golden screen file: 80 x 25 (character, attribute) pairs."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    chars, high, low = lines[0:25], lines[26:51], lines[52:77]
    out = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            ch = chars[r][c] if c < len(chars[r]) else " "
            attribute = int(high[r][c], 16) << 4 | int(low[r][c], 16)
            out.append((_BYTE_OF_GLYPH[ch], attribute))
    return out


def differences(atlas, png, golden):
    """The cells where the screenshot does not show the golden screen, as text lines."""
    shown = cells(png)
    out = []
    for i, (char, attribute) in enumerate(golden):
        want = atlas.expected(char, attribute)
        got = normalise(shown[i])
        if got != want:
            out.append("row %d column %d: %02Xh in %02Xh expected, colours %s shown"
                       % (i // COLUMNS, i % COLUMNS, char, attribute, got[1:]))
    return out


def text(atlas, png):
    """The screen's characters as 25 lines of text (the lowest character of each glyph: blanks
    as spaces, a cell the atlas does not know as '#')."""
    by_mask = {}
    for ch in range(255, -1, -1):
        by_mask[atlas.masks[ch]] = ch
        by_mask.setdefault(tuple(~m & 0xFF for m in atlas.masks[ch]), ch)
    shown = cells(png)
    lines = []
    for r in range(ROWS):
        line = ""
        for mask, fg, _ in shown[r * COLUMNS:(r + 1) * COLUMNS]:
            line += " " if fg is None else glyph(by_mask.get(mask, ord("#")))
        lines.append(line)
    return lines
