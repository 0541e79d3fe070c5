#!/usr/bin/env python3
"""Draws the nine pictures of q-view.q as ANSI sources (art/*.ans) and writes view.qm.

Each picture is drawn where the shell puts it: the four screens fill 80x25 from (1,1), the
five boxes are 12x50 at (5,16). The shell prints its values into the fields left blank here,
so the field positions below are fixed by the program:
  main screen  list rows 3-18 from column 26 (30 wide); note row 19 col 31 (20 wide);
               file number row 21 col 29; files row 22 col 29; MORE/V4.1 row 21 col 39;
               mask row 21 col 69 (up to 7); row 25 is where the key prompt runs.
  music box    title row 7 col 32 (30); file row 10 col 29 (12); date row 10 col 51 (10);
               size row 13 col 28.
  edit box     title field row 8 col 32 (30); scroller answer row 14 col 55.
  mask box     mask field row 9 col 44 (3).
  choice box   answer row 14 col 55.
Run it again after changing a picture; the .ans files are what the build reads.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pc_sgr import sgr  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")

FULL, UPPER, LOWER, LEFT, RIGHT = 0xDB, 0xDF, 0xDC, 0xDD, 0xDE
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
DOT, BULLET, SQUARE = 0xFA, 0xF9, 0xFE
H1, V1, TL1, TR1, BL1, BR1 = 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9
H2, V2, TL2, TR2, BL2, BR2 = 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC
LT2, RT2 = 0xCC, 0xB9  # double tees
LT21, RT21 = 0xC7, 0xB6  # double side, single rule
ARROW_R = 0x10


def a(fg, bg=0):
    return (fg & 15) | ((bg & 7) << 4) | (0x80 if fg >= 16 else 0)


class Canvas:
    def __init__(self, rows=25, cols=80, top=1, left=1, fill=(0x20, 0x07)):
        self.rows, self.cols, self.top, self.left = rows, cols, top, left
        self.cells = {}
        for r in range(top, top + rows):
            for c in range(left, left + cols):
                self.cells[(r, c)] = fill

    def put(self, r, c, ch, at):
        if (r, c) in self.cells:
            if isinstance(ch, str):
                ch = ord(ch)
            # Codes the console acts on (or that end a line or the file) cannot be drawn.
            assert ch not in (0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B), hex(ch)
            self.cells[(r, c)] = (ch, at)

    def text(self, r, c, s, at):
        for i, ch in enumerate(s):
            self.put(r, c + i, ch, at)

    def center(self, r, s, at, left=None, right=None):
        left = self.left if left is None else left
        right = self.left + self.cols - 1 if right is None else right
        self.text(r, left + (right - left + 1 - len(s)) // 2, s, at)

    def fill(self, t, l, b, r, ch, at):
        for y in range(t, b + 1):
            for x in range(l, r + 1):
                self.put(y, x, ch, at)

    def box(self, t, l, b, r, at, double=True):
        h, v = (H2, V2) if double else (H1, V1)
        corners = (TL2, TR2, BL2, BR2) if double else (TL1, TR1, BL1, BR1)
        self.fill(t, l + 1, t, r - 1, h, at)
        self.fill(b, l + 1, b, r - 1, h, at)
        self.fill(t + 1, l, b - 1, l, v, at)
        self.fill(t + 1, r, b - 1, r, v, at)
        self.put(t, l, corners[0], at)
        self.put(t, r, corners[1], at)
        self.put(b, l, corners[2], at)
        self.put(b, r, corners[3], at)

    def ansi(self):
        # Line wrap off, so the last cell of row 25 can be written without a scroll.
        out = bytearray(b"\x1b[=7l\x1b[0m")
        cur = None
        for r in range(self.top, self.top + self.rows):
            out += b"\x1b[%d;%dH" % (r, self.left)
            for c in range(self.left, self.left + self.cols):
                ch, at = self.cells[(r, c)]
                if at != cur:
                    out += sgr(at)
                    cur = at
                out.append(ch)
        out += b"\x1b[0m"
        return bytes(out)




# A blocky 5-row font for the big words, one string per row, "#" = a full cell.
FONT = {
    "Q": [" ### ", "#   #", "#   #", "#  ##", " ####"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "I": ["###", " # ", " # ", " # ", "###"],
    "E": ["####", "#   ", "### ", "#   ", "####"],
    "W": ["#   #", "#   #", "# # #", "## ##", "#   #"],
    "B": ["#### ", "#   #", "#### ", "#   #", "#### "],
    "Y": ["#   #", " # # ", "  #  ", "  #  ", "  #  "],
    "-": ["   ", "   ", "###", "   ", "   "],
    " ": ["  ", "  ", "  ", "  ", "  "],
}


def big(cv, r, c, word, colours, shadow=None):
    """Draws word in the block font, two cells per font column (cells are tall);
    colours gives one attribute per font row."""
    x = c
    for chh in word:
        glyph = FONT[chh]
        for dy, line in enumerate(glyph):
            for dx, px in enumerate(line):
                if px != "#":
                    continue
                for half in (0, 1):
                    col = x + 2 * dx + half
                    if shadow is not None and cv.cells.get((r + dy + 1, col + 1), (0,))[0] != FULL:
                        cv.put(r + dy + 1, col + 1, LIGHT, shadow)
                    cv.put(r + dy, col, FULL, colours[dy])
        x += 2 * len(glyph[0]) + 2
    return x


def word_width(word):
    return sum(2 * len(FONT[ch][0]) + 2 for ch in word) - 2


def shade_bar(cv, r, c1, c2, at):
    seq = [LIGHT, MEDIUM, DARK, FULL, DARK, MEDIUM]
    for i, c in enumerate(range(c1, c2 + 1)):
        cv.put(r, c, seq[i % len(seq)], at)


def starfield(cv, t, b, l, r, seed):
    x = seed
    for y in range(t, b + 1):
        for _ in range(2):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            col = l + x % (r - l + 1)
            ch, at = cv.cells[(y, col)]
            if ch == 0x20:
                cv.put(y, col, [DOT, BULLET, DOT, "+"][x >> 8 & 3], a([8, 8, 7, 9][x >> 12 & 3]))


GRADIENT = [a(15), a(11), a(3), a(9), a(1)]
WARM = [a(14), a(14), a(12), a(4), a(4)]


def title_screen():
    cv = Canvas()
    starfield(cv, 1, 25, 1, 80, 7)
    cv.box(2, 3, 23, 78, a(1))
    w = word_width("Q-VIEW")
    big(cv, 5, (80 - w) // 2 + 1, "Q-VIEW", GRADIENT, a(8))
    shade_bar(cv, 11, 12, 69, a(1))
    cv.center(13, "t h e   i n f o r m a t i o n   p a c k   v i e w e r", a(11))
    cv.center(15, "ansi screens " + chr(BULLET) + " info files " + chr(BULLET) + " pictures "
              + chr(BULLET) + " music modules", a(3))
    cv.center(17, "browse with the arrow keys, look with ENTER, help with F1", a(7))
    shade_bar(cv, 19, 12, 69, a(1))
    cv.center(21, "[Q] art & code by the crew " + chr(BULLET) + " volume 4.1", a(9))
    return cv


def main_screen():
    cv = Canvas()
    bar = a(15, 1)
    cv.fill(1, 1, 1, 80, 0x20, bar)
    for i, sh in enumerate([LIGHT, MEDIUM, DARK]):
        cv.put(1, 2 + i, sh, a(9, 1))
        cv.put(1, 79 - i, sh, a(9, 1))
    title = "[Q]  a n s i   v i e w e r"
    cv.center(1, title, bar)
    cv.put(1, (80 - len(title)) // 2 + 2, "Q", a(14, 1))

    # The list frame: rows 3-18 of columns 26-55 are the list, row 19 the note.
    frame = a(9)
    cv.box(2, 24, 20, 57, frame)
    cv.put(2, 26, " ", frame)
    cv.text(2, 27, " files ", a(11))
    cv.put(19, 24, LT21, frame)
    cv.put(19, 57, RT21, frame)
    cv.text(19, 25, "note", a(3))
    cv.put(19, 30, V1, a(1))
    cv.put(19, 51, V1, a(1))

    # Status row: file number, files, page mark, mask.
    cv.text(21, 22, "file #", a(3))
    cv.text(22, 22, "files ", a(3))
    cv.put(21, 37, V1, a(1))
    cv.put(21, 44, V1, a(1))
    cv.text(21, 62, "mask :", a(3))
    cv.text(22, 63, "F1 = help", a(8))

    # Left panel: the mark and the group's words.
    cv.box(2, 2, 20, 21, a(1))
    w = word_width("Q")
    big(cv, 4, 2 + (20 - w) // 2, "Q", GRADIENT, a(8))
    cv.center(11, "v i e w", a(11), 3, 20)
    shade_bar(cv, 13, 5, 18, a(1))
    for i, line in enumerate(["pick a file,", "press ENTER", "to look at it"]):
        cv.center(15 + i, line, a(7), 3, 20)

    # Right panel: what the kinds are.
    cv.box(2, 60, 20, 79, a(1))
    cv.center(3, "kinds", a(11), 61, 78)
    cv.fill(4, 61, 4, 78, H1, a(1))
    kinds = [("ANS", "ansi screen"), ("NFO", "info text"), ("LIT", "literature"),
             ("GRA", "block picture"), ("PCX", "vga picture"), ("MOD", "music module")]
    for i, (k, d) in enumerate(kinds):
        cv.text(6 + 2 * i, 62, k, a(14))
        cv.text(6 + 2 * i, 66, d, a(7))
    cv.center(19, "F2 stops music", a(8), 61, 78)

    # Key line.
    keys = [("ENTER", "view"), ("SPACE", "title"), ("X", "mask"), ("F1", "help"), ("ESC", "quit")]
    x = 4
    for k, d in keys:
        cv.text(24, x, k, a(15, 1))
        x += len(k)
        cv.text(24, x, " " + d, a(3))
        x += len(d) + 4
    cv.text(24, x + 1, chr(0x18) + chr(0x19) + " PgUp PgDn move", a(8))
    shade_bar(cv, 25, 1, 80, a(1))
    return cv


def goodbye_screen():
    cv = Canvas()
    starfield(cv, 1, 25, 1, 80, 99)
    cv.box(3, 8, 22, 73, a(1))
    w = word_width("BYE")
    big(cv, 6, (80 - w) // 2 + 1, "BYE", WARM)
    shade_bar(cv, 12, 16, 65, a(4))
    cv.center(14, "thanks for looking through the pack", a(15))
    cv.center(16, "the titles you gave the files are kept in q-diz.q", a(7))
    cv.center(18, "[Q] see you in the next volume", a(12))
    shade_bar(cv, 20, 16, 65, a(4))
    return cv


def help_screen():
    cv = Canvas()
    cv.fill(1, 1, 25, 80, 0x20, a(7, 1))
    cv.box(1, 1, 24, 80, a(11, 1))
    cv.text(1, 4, " help ", a(15, 1))
    cv.center(3, "Q-VIEW  " + chr(BULLET) + "  the keys of the file list", a(14, 1))
    cv.fill(4, 3, 4, 78, H1, a(9, 1))
    rows = [
        (6, chr(0x18) + " " + chr(0x19), "move the selection up and down one file"),
        (7, chr(0x11) + " " + chr(ARROW_R), "the same, to the previous and the next file"),
        (8, "PgUp PgDn", "a page of sixteen files back or on"),
        (10, "ENTER", "show the file: screens, texts and pictures are shown,"),
        (11, "", "modules start playing in the background"),
        (12, "SPACE", "give the selected file a title of your own; for an ansi"),
        (13, "", "screen, also choose the scrolling viewer for it"),
        (14, "X", "show only files with one extension (ENTER on the dots"),
        (15, "", "brings all six kinds back, ESC leaves the list as it is)"),
        (17, "F1", "this help"),
        (18, "F2", "stop the music"),
        (19, "ESC", "leave the viewer (or ENTER on the quit entry at the top)"),
    ]
    for r, k, d in rows:
        cv.text(r, 6, k, a(15, 1))
        cv.text(r, 20, d, a(7, 1))
    cv.fill(21, 3, 21, 78, H1, a(9, 1))
    cv.center(22, "MORE under the list: another page follows " + chr(BULLET)
              + " V4.1: the last page", a(3, 1))
    return cv


def box(title):
    """A 12x50 box at (5,16) with a double frame and its title in the top edge."""
    cv = Canvas(12, 50, 5, 16, (0x20, a(7, 1)))
    cv.box(5, 16, 16, 65, a(11, 1))
    cv.put(6, 16, V2, a(11, 1))
    cv.text(5, 19, " " + title + " ", a(15, 1))
    shade_bar(cv, 16, 58, 63, a(9, 1))
    return cv


def field(cv, r, c, n):
    """Where the program edits: brackets around the cells it draws in."""
    cv.put(r, c - 1, "[", a(9, 1))
    cv.fill(r, c, r, c + n - 1, 0x20, a(15, 7))
    cv.put(r, c + n, "]", a(9, 1))


def value(cv, r, c, n):
    """Where the program prints a value: black cells with a dim rule under nothing."""
    cv.fill(r, c, r, c + n - 1, 0x20, a(7, 0))


def music_box():
    cv = box("now playing")
    cv.text(7, 19, "title", a(3, 1))
    value(cv, 7, 32, 30)
    cv.text(10, 19, "file", a(3, 1))
    value(cv, 10, 29, 12)
    cv.text(10, 44, "date", a(3, 1))
    value(cv, 10, 51, 10)
    cv.text(13, 19, "size", a(3, 1))
    value(cv, 13, 28, 9)
    cv.text(13, 38, "bytes", a(3, 1))
    cv.text(15, 19, "it plays on while you browse", a(7, 1))
    cv.text(15, 49, "F2", a(15, 1))
    cv.text(15, 52, "stops it", a(7, 1))
    return cv


def scroller_box():
    cv = box("scrolling viewer")
    lines = [
        ("the file opens in the scrolling viewer.", a(15, 1)),
        ("", 0),
        (chr(0x18) + " " + chr(0x19) + " PgUp PgDn  scroll through it", a(7, 1)),
        ("ESC                 comes back to the list", a(7, 1)),
        ("", 0),
        ("the music stops while it is shown;", a(3, 1)),
        ("play a module again to bring it back.", a(3, 1)),
    ]
    for i, (t, at) in enumerate(lines):
        if t:
            cv.text(7 + i, 20, t, at)
    return cv


def edit_box():
    cv = box("title")
    cv.text(7, 19, "give the file a title of your own", a(7, 1))
    cv.text(8, 19, "title", a(3, 1))
    field(cv, 8, 32, 30)
    cv.text(10, 19, "ENTER keeps it, ESC or an empty title", a(8, 1))
    cv.text(11, 19, "leaves the old one", a(8, 1))
    cv.fill(12, 17, 12, 64, H1, a(1, 1))
    cv.text(13, 19, "ansi screens only:", a(3, 1))
    cv.text(14, 19, "show it with the scrolling viewer?", a(15, 1))
    cv.text(14, 58, "Y/N", a(7, 1))
    field(cv, 14, 55, 1)
    return cv


def mask_box():
    cv = box("mask")
    cv.text(7, 19, "show only the files of one extension", a(7, 1))
    cv.text(9, 19, "extension", a(3, 1))
    cv.text(9, 41, "*.", a(15, 1))
    cv.put(9, 44, BULLET, a(9, 7))
    field(cv, 9, 44, 3)
    cv.text(11, 19, "type it, like ANS or MOD; ? and * work", a(7, 1))
    cv.text(12, 19, "ENTER on the dots: all six kinds again", a(7, 1))
    cv.text(13, 19, "ESC: the list stays as it is", a(7, 1))
    cv.text(14, 19, "titles cannot be changed while masked", a(8, 1))
    return cv


def choice_box():
    cv = box("which viewer?")
    cv.text(7, 19, "the shell does not know this kind.", a(7, 1))
    opts = [("P", "vga picture viewer"), ("A", "ansi screen, typed"), ("S", "scrolling viewer"),
            ("G", "q-view picture"), ("M", "music module")]
    for i, (k, d) in enumerate(opts):
        r = 8 + i
        col = 21
        cv.text(r, col, k, a(14, 1))
        cv.text(r, col + 3, d, a(7, 1))
    cv.text(14, 19, "show it with (ESC for none)", a(15, 1))
    field(cv, 14, 55, 1)
    return cv


PICTURES = [
    ("title", title_screen(), "title, slides down at start-up"),
    ("main", main_screen(), "browse screen with the list and status fields"),
    ("goodbye", goodbye_screen(), "quit sequence"),
    ("help", help_screen(), "F1 help"),
    ("musicbox", music_box(), "module box at 5,16"),
    ("scroller", scroller_box(), "scrolling viewer notice at 5,16"),
    ("editbox", edit_box(), "title editor at 5,16"),
    ("maskbox", mask_box(), "extension mask at 5,16"),
    ("choice", choice_box(), "viewer choice at 5,16"),
]


def main():
    os.makedirs(ART, exist_ok=True)
    lines = ["# The nine pictures of q-view.q, in line order. Written by draw_view.py."]
    for name, cv, what in PICTURES:
        with open(os.path.join(ART, name + ".ans"), "wb") as f:
            f.write(cv.ansi())
        lines.append("# " + what)
        lines.append("art/%s.ans %dx%d at %d,%d" % (name, cv.rows, cv.cols, cv.top, cv.left))
    with open(os.path.join(HERE, "view.qm"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
