"""The PC attribute as SGR text, for the drawing scripts.

The colour order is read from the C++ header that the programs use, so the scripts and
the programs cannot disagree.
"""
import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "screen", "attribute_sgr.h")


def _colour_order():
    with open(_HEADER) as f:
        m = re.search(r"kAnsiColourOrder\[8\]\s*=\s*\{([^}]*)\}", f.read())
    order = [int(v) for v in m.group(1).split(",")]
    if sorted(order) != list(range(8)):
        raise ValueError("colour order in %s is not a permutation of 0-7" % _HEADER)
    return order


ANSI_COLOR = _colour_order()  # PC colour number -> ANSI colour number


def sgr(a):
    """SGR text that sets attribute a from any state: reset, colours, then bold and blink."""
    fg, bg = a & 15, (a >> 4) & 7
    parts = ["0", "3%d" % ANSI_COLOR[fg & 7], "4%d" % ANSI_COLOR[bg]]
    if fg & 8:
        parts.append("1")
    if a & 0x80:
        parts.append("5")
    return ("\x1b[" + ";".join(parts) + "m").encode()
