#!/usr/bin/env python3
"""Draws the pictures of q-app.q as ANSI sources (art/*.ans) and writes the manifest app.qm.

Every picture is drawn where the program puts it on the 80x25 screen, so the manifest takes
each block from its own screen position. Run it again after changing a picture; the .ans
files it writes are the sources the build reads.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pc_sgr import sgr  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")

# CP437 bytes used below.
FULL, UPPER, LOWER, LEFT, RIGHT = 0xDB, 0xDF, 0xDC, 0xDD, 0xDE
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
DOT, BULLET = 0xFA, 0xF9
H1, V1, TL1, TR1, BL1, BR1 = 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9
H2, V2, TL2, TR2, BL2, BR2 = 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC
TLD, TRD, BLD, BRD = 0xD5, 0xB8, 0xD4, 0xBE  # double top and bottom, single sides
T_DOWN, T_UP, T_RIGHT, T_LEFT = 0xC2, 0xC1, 0xC3, 0xB4


def attr(fg, bg=0):
    return (fg & 15) | ((bg & 7) << 4) | (0x80 if fg >= 16 else 0)


class Canvas:
    def __init__(self):
        self.cells = [[(0x20, 0x07) for _ in range(80)] for _ in range(25)]
        self.touched = [[False] * 80 for _ in range(25)]

    def put(self, r, c, ch, a):
        """1-based row and column."""
        if 1 <= r <= 25 and 1 <= c <= 80:
            if isinstance(ch, str):
                ch = ord(ch)
            assert ch >= 0x20 and ch not in (0x7F,), hex(ch)
            self.cells[r - 1][c - 1] = (ch, a)
            self.touched[r - 1][c - 1] = True

    def text(self, r, c, s, a):
        for i, ch in enumerate(s):
            self.put(r, c + i, ch, a)

    def fill(self, top, left, bottom, right, ch, a):
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                self.put(r, c, ch, a)

    def hline(self, r, c1, c2, ch, a):
        self.fill(r, c1, r, c2, ch, a)

    def vline(self, c, r1, r2, ch, a):
        self.fill(r1, c, r2, c, ch, a)

    def box(self, top, left, bottom, right, a, style=1):
        tl, tr, bl, br, h, v = {
            1: (TL1, TR1, BL1, BR1, H1, V1),
            2: (TL2, TR2, BL2, BR2, H2, V2),
            4: (TLD, TRD, BLD, BRD, H2, V1),
        }[style]
        self.hline(top, left + 1, right - 1, h, a)
        self.hline(bottom, left + 1, right - 1, h, a)
        self.vline(left, top + 1, bottom - 1, v, a)
        self.vline(right, top + 1, bottom - 1, v, a)
        self.put(top, left, tl, a)
        self.put(top, right, tr, a)
        self.put(bottom, left, bl, a)
        self.put(bottom, right, br, a)

    def ansi(self, top, left, bottom, right):
        """The rectangle as ANSI: a cursor move per row, colour changes, CP437 glyphs."""
        out = bytearray(b"\x1b[0m")
        cur = None
        for r in range(top, bottom + 1):
            out += b"\x1b[%d;%dH" % (r, left)
            for c in range(left, right + 1):
                if r == 25 and c == 80:
                    break  # the last cell would scroll the screen; it stays blank
                ch, a = self.cells[r - 1][c - 1]
                if a != cur:
                    out += sgr(a)
                    cur = a
                out.append(ch)
        out += b"\x1b[0m"
        return bytes(out)




MANIFEST = []
PREVIEW = {}


def save(name, canvas, top, left, rows, cols, note):
    path = os.path.join(ART, name + ".ans")
    with open(path, "wb") as f:
        f.write(canvas.ansi(top, left, top + rows - 1, left + cols - 1))
    MANIFEST.append("# %s\nart/%s.ans %dx%d at %d,%d" % (note, name, rows, cols, top, left))
    PREVIEW[name] = (canvas, top, left, rows, cols)


# ---------------------------------------------------------------- corner frames (lines 1-13)
# A pendulum swinging between the two ends; frames 1 and 13 are the turning points.
def corner_frame(k):
    cv = Canvas()
    top, left = 3, 3
    ink = attr(8)
    # The arc the bob travels, faint.
    for i in range(41):
        t = -1 + i / 20
        ang = math.radians(50) * t
        x = 5 + 4.0 * math.sin(ang) / math.sin(math.radians(50))
        y = 1 + 7.2 * math.cos(ang)
        cv.put(top + round(y), left + round(x), DOT, ink)
    # Suspension bar.
    cv.hline(top, left + 2, left + 8, H2, attr(3))
    cv.put(top, left + 5, 0xD1, attr(11))
    phase = (k - 7) / 6  # -1 .. 1
    ang = math.radians(50) * math.sin(phase * math.pi / 2)
    sx = 4.0 / math.sin(math.radians(50))
    bx = 5 + sx * math.sin(ang)
    by = 1 + 6.2 * math.cos(ang)
    # Rod: one cell per row from the pivot down to the bob.
    slope = (bx - 5) / max(0.1, by - 0.6)
    ch = V1 if abs(slope) < 0.2 else (ord("\\") if slope > 0 else ord("/"))
    prev = 5
    for y in range(1, round(by)):
        x = round(5 + slope * (y - 0.6))
        # A steep swing moves more than a column a row: fill the step so the rod stays whole.
        step = 1 if x >= prev else -1
        for xi in range(prev + step if abs(x - prev) > 1 else x, x + step, step):
            cv.put(top + y, left + xi, ch, attr(7))
        prev = x
    # Bob, brighter at the middle of the swing where it moves fastest.
    col = 15 if abs(phase) < 0.35 else (11 if abs(phase) < 0.8 else 3)
    r, c = top + round(by), left + round(bx)
    cv.put(r, c - 1, RIGHT, attr(col))
    cv.put(r, c, FULL, attr(col))
    cv.put(r, c + 1, LEFT, attr(col))
    cv.put(r + 1, c, UPPER, attr(1 if col != 15 else 9))
    # Ground line, lit under the bob.
    cv.hline(top + 9, left, left + 10, H1, attr(1))
    cv.put(top + 9, left + 5, T_UP, attr(9))
    for dx in (-1, 0, 1):
        if 0 <= c - left + dx <= 10:
            cv.put(top + 9, c + dx, H1, attr(9 if dx else 11))
    return cv


for k in range(1, 14):
    save("corner%02d" % k, corner_frame(k), 3, 3, 10, 11, "corner frame %d" % k)


# ---------------------------------------------------------------- closing corner (line 14)
def closing_corner():
    cv = Canvas()
    t, l = 3, 3
    cv.box(t, l + 1, t + 3, l + 9, attr(9), 2)
    cv.text(t + 1, l + 2, "  [Q]  ", attr(15))
    cv.text(t + 2, l + 2, " crew  ", attr(11))
    cv.text(t + 5, l, "  thanks   ", attr(3))
    cv.text(t + 6, l, "    for    ", attr(3))
    cv.text(t + 7, l, " visiting! ", attr(11))
    cv.hline(t + 9, l, l + 10, H1, attr(1))
    cv.put(t + 9, l + 5, T_UP, attr(9))
    return cv


save("closing", closing_corner(), 3, 3, 10, 11, "closing corner picture")

# ---------------------------------------------------------------- intro logo (lines 15-22)
# Block letters, 4 rows each, built from full and half blocks.
FONT = {
    "[": ["██", "█ ", "█ ", "▀▀"],
    "]": ["██", " █", " █", "▀▀"],
    "Q": ["▄███▄", "█   █", "█ ▀▄█", " ▀▀▀▀▄"],
    "A": ["▄███▄", "█   █", "█▀▀▀█", "▀   ▀"],
    "P": ["████▄", "█   █", "████▀", "▀    "],
    "L": ["█    ", "█    ", "█    ", "▀▀▀▀▀"],
    "Y": ["█   █", "▀▄ ▄▀", "  █  ", "  ▀  "],
    " ": ["  ", "  ", "  ", "  "],
}
GLYPH = {"█": FULL, "▀": UPPER, "▄": LOWER, " ": 0x20}


def banner(word):
    rows = ["", "", "", ""]
    for ch in word:
        g = FONT[ch]
        w = max(len(s) for s in g)
        for i in range(4):
            rows[i] += g[i].ljust(w) + "  "
    return [r.rstrip() for r in rows]


UPPER_WORD = "APPLY"
# Four build-up steps: the letters appear as shades and settle into solid colour.
STEPS = [(LIGHT, 1), (MEDIUM, 9), (DARK, 11), (None, None)]


def intro_upper(step):
    cv = Canvas()
    top, left = 10, 21
    rows = banner(UPPER_WORD)
    width = max(len(r) for r in rows)
    off = left + (42 - width) // 2
    shade, col = STEPS[step]
    cv.fill(top, left, top + 3, left + 41, 0x20, 0x07)  # keep the size; blanks stay black
    for i, line in enumerate(rows):
        for j, ch in enumerate(line):
            if ch == " ":
                cv.put(top + i, off + j, 0x20, attr(7))
                continue
            if shade is not None:
                cv.put(top + i, off + j, shade, attr(col))
            else:
                cv.put(top + i, off + j, GLYPH[ch], attr([15, 11, 9, 1][i]))
    return cv


LOWER_TEXT = "a p p l i c a t i o n s"


def intro_lower(step):
    cv = Canvas()
    top, left = 14, 22
    width = 40
    # Row 1: a line that grows from the middle; row 2: the word; row 3: the tag line.
    cv.fill(top, left, top + 3, left + width - 1, 0x20, attr(7))
    half = (step + 1) * 5
    mid = left + width // 2
    for c in range(mid - half, mid + half):
        shade = [LIGHT, MEDIUM, DARK, FULL][min(3, max(0, 3 - abs(c - mid) * 4 // (half + 1)))]
        cv.put(top, c, LOWER if step == 3 else shade, attr([1, 9, 3, 11][step]))
    shown = LOWER_TEXT[: len(LOWER_TEXT) * (step + 1) // 4]
    start = left + (width - len(LOWER_TEXT)) // 2
    cv.text(top + 1, start, shown, attr([8, 3, 11, 15][step]))
    if step >= 2:
        tag = "artists " + chr(BULLET) + " coders " + chr(BULLET) + " distro sites"
        cv.text(top + 2, left + (width - len(tag)) // 2, tag, attr(3 if step == 2 else 11))
    if step == 3:
        for c in range(mid - half, mid + half):
            cv.put(top + 3, c, UPPER, attr(1))
    return cv


for i in range(4):
    save("intro_up%d" % (i + 1), intro_upper(i), 10, 21, 4, 42, "intro upper picture %d" % (i + 1))
    save("intro_lo%d" % (i + 1), intro_lower(i), 14, 22, 4, 40, "intro lower picture %d" % (i + 1))

# ---------------------------------------------------------------- key animations
# Up at (16,25) 4x9, Enter at (16,34) 4x16, Down at (16,50) 4x9.
# The arrow in half-block pixels (two a cell, upper then lower): a solid head over a short
# stem, so it reads as an arrow at a glance.
ARROW_UP = ["...#...", "..###..", ".#####.", "#######", "..###..", "..###.."]


def arrow_frame(top, left, up, step):
    cv = Canvas()
    cv.fill(top, left, top + 3, left + 8, 0x20, attr(7))
    shape = ARROW_UP if up else list(reversed(ARROW_UP))
    # Both arrows rest on pixel rows 1-6 of the block's eight; from step 2 on they have
    # moved one pixel row towards their direction, and they brighten step by step.
    offset = 1 if step < 2 else (0 if up else 2)
    fg = [8, 3, 11, 15][step]
    pixels = [[False] * 7 for _ in range(8)]
    for i, line in enumerate(shape):
        for j, ch in enumerate(line):
            pixels[offset + i][j] = ch == "#"
    for r in range(4):
        for j in range(7):
            hi, lo = pixels[2 * r][j], pixels[2 * r + 1][j]
            if hi or lo:
                cv.put(top + r, left + 1 + j, FULL if hi and lo else (UPPER if hi else LOWER), attr(fg))
    # A trail behind it once it has moved.
    if step >= 2:
        tr = top + 3 if up else top
        cv.put(tr, left + 4, DOT, attr(1))
    return cv


def enter_frame(step):
    cv = Canvas()
    top, left = 16, 34
    cv.fill(top, left, top + 3, left + 15, 0x20, attr(7))
    # A key cap that is pressed down: the cap sinks and lights up.
    down = step >= 2
    face = [1, 1, 1, 3][step]
    rim = [8, 9, 11, 15][step]
    ink = attr(15 if step >= 2 else 7, face)
    t = top + (1 if down else 0)
    cv.hline(t, left + 1, left + 14, LOWER, attr(rim))
    cv.fill(t + 1, left + 1, t + 1, left + 14, 0x20, ink)
    cv.text(t + 1, left + 4, "ENTER <" + chr(0xD9), ink)
    if not down:
        cv.hline(t + 2, left + 2, left + 15, UPPER, attr(8))  # shadow under the raised key
    else:
        cv.hline(t + 2, left + 1, left + 14, UPPER, attr(rim))
    return cv


for i in range(4):
    save("key_up%d" % (i + 1), arrow_frame(16, 25, True, i), 16, 25, 4, 9, "Up animation %d" % (i + 1))
for i in range(4):
    save("key_dn%d" % (i + 1), arrow_frame(16, 50, False, i), 16, 50, 4, 9, "Down animation %d" % (i + 1))
for i in range(4):
    save("key_en%d" % (i + 1), enter_frame(i), 16, 34, 4, 16, "Enter animation %d" % (i + 1))

MENU_ITEMS = [
    "  Apply as a VGA/ANSI artist",
    "     Apply as a CODER/etc",
    "    Apply as a DISTRO SITE",
    "    Request a VGA/ANSI/MOD",
    "             QUIT",
]


def menu_picture():
    cv = Canvas()
    top, left, rows, cols = 7, 25, 13, 34
    cv.fill(top, left, top + rows - 1, left + cols - 1, 0x20, attr(7))
    cv.box(top, left, top + 8, left + 32, attr(9), 4)
    title = " [Q] APPLICATION MENU "
    cv.text(top, left + (33 - len(title)) // 2, title, attr(11))
    cv.hline(top + 2, left + 1, left + 31, H1, attr(1))
    cv.put(top + 2, left, T_RIGHT, attr(9))
    cv.put(top + 2, left + 32, T_LEFT, attr(9))
    cv.text(top + 1, left + 3, "choose with the arrow keys", attr(3))
    for i, t in enumerate(MENU_ITEMS):
        cv.text(10 + i, 26, t, attr(15 if i == 0 else 8))
    # The three keys, idle: the first frame of each animation.
    for src in (arrow_frame(16, 25, True, 0), enter_frame(0), arrow_frame(16, 50, False, 0)):
        for r in range(16, 20):
            for c in range(25, 59):
                if src.touched[r - 1][c - 1]:
                    cv.cells[r - 1][c - 1] = src.cells[r - 1][c - 1]
                    cv.touched[r - 1][c - 1] = True
    return cv


save("menu", menu_picture(), 7, 25, 13, 34, "main menu picture")


# ---------------------------------------------------------------- background (line 36)
def frame_areas(cv):
    """Title bar, the four corner boxes and the footer, shared by the background."""
    bar = attr(15, 1)
    cv.fill(1, 1, 1, 80, 0x20, bar)
    for i, sh in enumerate([LIGHT, MEDIUM, DARK]):
        cv.put(1, 2 + i, sh, attr(9, 1))
        cv.put(1, 79 - i, sh, attr(9, 1))
    title = "[Q]  a p p l i c a t i o n   c e n t r a l"
    cv.text(1, (80 - len(title)) // 2 + 1, title, bar)
    cv.put(1, (80 - len(title)) // 2 + 2, "Q", attr(14, 1))
    frame = attr(1)
    # Corner boxes: the frames draw into rows 3-12 / 15-24 and columns 3-13 / 69-79.
    for c1, c2 in ((1, 14), (67, 80)):
        cv.vline(c1, 2, 24, V2, frame)
        cv.vline(c2, 2, 24, V2, frame)
        cv.put(13, c1, 0xCC, frame)
        cv.hline(13, c1 + 1, c2 - 1, H2, frame)
        cv.put(13, c2, 0xB9, frame)
    # Panel rim: light grey columns where the shutter arrows sit.
    rim = attr(8, 7)
    cv.box(3, 16, 23, 65, rim, 1)
    for r in range(4, 23):
        cv.put(r, 16, V1, rim)
        cv.put(r, 65, V1, rim)
    # Texture between the boxes and the panel.
    for r in range(2, 25):
        cv.put(r, 15, MEDIUM if r % 2 else LIGHT, attr(1))
        cv.put(r, 66, MEDIUM if r % 2 else LIGHT, attr(1))
    cv.hline(2, 16, 65, LOWER, attr(1))
    cv.hline(24, 16, 65, UPPER, attr(1))
    foot = attr(7, 1)
    cv.fill(25, 1, 25, 80, 0x20, foot)
    hint = " UP/DOWN choose  " + chr(BULLET) + "  ENTER apply  " + chr(BULLET) + "  ESC leave "
    cv.text(25, (80 - len(hint)) // 2 + 1, hint, foot)


def shutter(cv):
    """The closed shutter inside the panel: grey, with the two doors in rows 12-15."""
    grey = attr(7, 7)
    rail = attr(8, 7)
    for r in range(4, 23):
        cv.put(r, 17, V2, rail)
        cv.put(r, 18, 0x20, grey)
        cv.put(r, 19, 0x20, grey)
        cv.put(r, 62, 0x20, grey)
        cv.put(r, 63, 0x20, grey)
        cv.put(r, 64, V2, rail)
        cv.hline(r, 20, 61, 0x20, grey)
    # Upper door (rows 12-13): a riveted plate with the group's mark.
    cv.hline(12, 20, 61, 0x20, grey)
    for c in range(21, 61, 6):
        cv.put(12, c, BULLET, attr(8, 7))
    cv.text(12, 38, " [Q] ", attr(1, 7))
    cv.hline(13, 18, 63, LOWER, attr(8, 7))
    # Lower door (rows 14-15): the seam and a plain plate where the key prompt shows.
    cv.hline(14, 18, 63, UPPER, attr(8, 7))
    cv.hline(15, 20, 61, 0x20, grey)


def background():
    cv = Canvas()
    frame_areas(cv)
    shutter(cv)
    return cv


save("backgrnd", background(), 1, 1, 25, 80, "background picture")


# ---------------------------------------------------------------- forms (lines 37-40)
LABEL = attr(3)
LABEL_HI = attr(11)
FIELD = attr(8)
RULE = attr(1)


def form_base(title):
    cv = Canvas()
    cv.fill(1, 1, 25, 80, 0x20, attr(7))
    cv.fill(1, 1, 1, 80, 0x20, attr(15, 1))
    cv.text(1, (80 - len(title)) // 2 + 1, title, attr(15, 1))
    cv.put(1, 2, LIGHT, attr(9, 1))
    cv.put(1, 3, MEDIUM, attr(9, 1))
    cv.put(1, 4, DARK, attr(9, 1))
    cv.put(1, 77, DARK, attr(9, 1))
    cv.put(1, 78, MEDIUM, attr(9, 1))
    cv.put(1, 79, LIGHT, attr(9, 1))
    foot = " type each answer and press ENTER " + chr(BULLET) + " BACKSPACE corrects "
    cv.fill(25, 1, 25, 80, 0x20, attr(7, 1))
    cv.text(25, (80 - len(foot)) // 2 + 1, foot, attr(7, 1))
    return cv


def field(cv, row, col, width):
    cv.hline(row, col, col + width - 1, DOT, FIELD)


def label(cv, row, col_end, text, a=LABEL):
    """A label that ends (its last character) at col_end."""
    cv.text(row, col_end - len(text) + 1, text, a)


def yes_no(cv, row, col, question):
    label(cv, row, col - 2, question, LABEL_HI)
    cv.put(row, col - 1, "[", attr(9))
    field(cv, row, col, 1)
    cv.put(row, col + 1, "]", attr(9))


def rule(cv, row, c1, c2, title=""):
    cv.hline(row, c1, c2, H1, RULE)
    if title:
        t = " " + title + " "
        cv.text(row, c1 + 2, t, attr(9))


def artist_form():
    cv = form_base("[Q] " + chr(BULLET) + " VGA/ANSI ARTIST APPLICATION")
    for r, t in ((4, "Handle"), (5, "Real Name"), (6, "Phone #"), (7, "City/State"), (8, "Computer Type"), (9, "Years Drawing")):
        label(cv, r, 35, t + " :")
        field(cv, r, 37, 41)
    rule(cv, 11, 17, 78, "where you call and who knows you")
    label(cv, 12, 40, "Boards you call", LABEL_HI)
    field(cv, 13, 7, 34)
    field(cv, 14, 7, 34)
    cv.text(13, 3, "#1", LABEL)
    cv.text(14, 3, "#2", LABEL)
    label(cv, 12, 77, "References", LABEL_HI)
    for i, r in enumerate((13, 14, 15)):
        label(cv, r, 49, "#%d" % (i + 1))
        field(cv, r, 51, 27)
    label(cv, 16, 77, "Group memberships", LABEL_HI)
    label(cv, 17, 49, "#1")
    field(cv, 17, 51, 27)
    label(cv, 18, 49, "#2")
    field(cv, 18, 51, 27)
    yes_no(cv, 17, 19, "SysOp? (Y/N)")
    label(cv, 17, 30, "Sites")
    field(cv, 17, 32, 9)
    label(cv, 18, 13, "SysOp of")
    field(cv, 18, 15, 26)
    rule(cv, 20, 2, 79, "Notes to [Q] Staff")
    for r in (21, 22, 23):
        field(cv, r, 4, 74)
    return cv


def coder_form():
    cv = form_base("[Q] " + chr(BULLET) + " CODER / MUSICIAN APPLICATION")
    labels = ["Handle", "Real Name", "Phone #", "Time Avail", "City/State", "Modem/Speed", "Computer", "Years BBS'ing"]
    for i, t in enumerate(labels):
        label(cv, 2 + i, 18, t + " :")
        field(cv, 2 + i, 20, 46)
    label(cv, 10, 21, "Coder/Mod/Etc :")
    field(cv, 10, 23, 43)
    yes_no(cv, 12, 19, "SysOp? (Y/N)")
    label(cv, 12, 29, "Sites")
    field(cv, 12, 31, 11)
    for r, t in ((13, "SysOp"), (14, "Board"), (15, "Nets")):
        label(cv, r, 8, t + " :")
        field(cv, r, 10, 32)
    label(cv, 12, 78, "References", LABEL_HI)
    for i, r in enumerate((13, 14, 15)):
        label(cv, r, 43, "#%d" % (i + 1))
        field(cv, r, 45, 34)
    rule(cv, 17, 2, 41, "Boards you call")
    rule(cv, 17, 44, 79, "Affiliations")
    for i, r in enumerate((18, 19, 20)):
        field(cv, r, 3, 39)
        label(cv, r, 43, "#%d" % (i + 1))
        field(cv, r, 45, 34)
    rule(cv, 21, 2, 79, "Notes to [Q] Staff")
    field(cv, 22, 3, 76)
    field(cv, 23, 3, 76)
    return cv


def distro_form():
    cv = form_base("[Q] " + chr(BULLET) + " DISTRIBUTION SITE APPLICATION")
    label(cv, 3, 12, "Handle :")
    field(cv, 3, 14, 21)
    label(cv, 3, 41, "Name :")
    field(cv, 3, 43, 23)
    label(cv, 3, 71, "Age :")
    field(cv, 3, 73, 2)
    label(cv, 4, 10, "City :")
    field(cv, 4, 12, 11)
    label(cv, 4, 38, "Years BBS'ing :")
    field(cv, 4, 40, 2)
    label(cv, 4, 56, "Yrs up :")
    field(cv, 4, 58, 6)
    label(cv, 4, 71, "St :")
    field(cv, 4, 73, 2)
    label(cv, 5, 28, "Affiliations (present) :")
    field(cv, 5, 30, 45)
    label(cv, 6, 28, "Affiliations (past)    :")
    field(cv, 6, 30, 45)
    rule(cv, 8, 2, 34, "Notes about the BBS")
    rule(cv, 8, 47, 79)
    for r in range(9, 17):
        field(cv, r, 7, 27)
        field(cv, r, 48, 27)
    # Row 17 passes under the corner animation (rows 8-17, columns 36-46): leave it a gap.
    rule(cv, 17, 2, 34, "BBS Information")
    rule(cv, 17, 48, 79)
    label(cv, 18, 19, "Board Name :")
    field(cv, 18, 21, 34)
    label(cv, 18, 60, "NUP :")  # new user password, as boards call it
    field(cv, 18, 62, 13)
    label(cv, 19, 19, "Node #1 :")
    field(cv, 19, 21, 14)
    label(cv, 19, 52, "Node #3 :")
    field(cv, 19, 54, 14)
    label(cv, 20, 19, "Node #4 :")
    field(cv, 20, 21, 14)
    label(cv, 20, 52, "Node #2 :")
    field(cv, 20, 54, 14)
    label(cv, 21, 19, "Computer :")
    field(cv, 21, 21, 14)
    label(cv, 21, 52, "Megs RAM :")
    field(cv, 21, 54, 2)
    label(cv, 21, 67, "HD :")
    field(cv, 21, 69, 6)
    label(cv, 22, 19, "BBS Software :")
    field(cv, 22, 21, 14)
    label(cv, 22, 47, "Hours Open :")
    field(cv, 22, 49, 7)
    label(cv, 23, 14, "Nets :")
    field(cv, 23, 16, 59)
    return cv


def request_form():
    cv = form_base("[Q] " + chr(BULLET) + " REQUEST A VGA / ANSI / MOD")
    label(cv, 4, 22, "Request type (VGA/ANSI/MOD) :")
    field(cv, 4, 24, 54)
    label(cv, 6, 17, "Addressed to :")
    field(cv, 6, 19, 59)
    rule(cv, 8, 2, 66, "Describe what you would like")
    for r in range(9, 16):
        field(cv, r, 4, 61)
    rule(cv, 17, 2, 68, "Additional information")  # the corner animation ends on row 17
    for r in range(18, 21):
        field(cv, r, 4, 74)
    rule(cv, 22, 2, 79, "How to reach you")
    field(cv, 23, 4, 74)
    return cv


save("artist", artist_form(), 1, 1, 25, 80, "artist application form")
save("coder", coder_form(), 1, 1, 25, 80, "coder application form")
save("distro", distro_form(), 1, 1, 25, 80, "distribution site application form")
save("request", request_form(), 1, 1, 25, 80, "request form")


ORDER = (
    ["corner%02d" % k for k in range(1, 14)]
    + ["closing"]
    + [n for i in range(1, 5) for n in ("intro_up%d" % i, "intro_lo%d" % i)]
    + ["menu"]
    + ["key_up%d" % i for i in range(1, 5)]
    + ["key_dn%d" % i for i in range(1, 5)]
    + ["key_en%d" % i for i in range(1, 5)]
    + ["backgrnd", "artist", "coder", "distro", "request"]
)


def write_manifest():
    by_name = {line.split("\n")[1].split()[0][4:-4]: line for line in MANIFEST}
    assert len(ORDER) == 40 and set(ORDER) == set(by_name), sorted(set(by_name) ^ set(ORDER))
    with open(os.path.join(HERE, "app.qm"), "w") as f:
        f.write("# The 40 pictures of q-app.q, in line order. Written by draw_art.py.\n")
        for n in ORDER:
            f.write(by_name[n] + "\n")


write_manifest()


if os.environ.get("PREVIEW"):
    import sys
    for n in os.environ["PREVIEW"].split(","):
        cv, top, left, rows, cols = PREVIEW[n]
        print("==", n)
        for r in range(top, top + rows):
            print("".join(bytes([cv.cells[r - 1][c - 1][0]]).decode("cp437") for c in range(left, left + cols)) + "|")
