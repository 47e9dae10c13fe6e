#!/usr/bin/env python3
"""The X tests' settle probe against a stand-in for the program's menu bar
(no X server): the probe returns once the program has handled its pointer
moves, however late the program reads them or paints its bar.

The stand-in takes a turn every TURN seconds (a slow program), reads the
pointer moves made since its last turn all at once and acts on the last
(as a program reads a run of motion events), and may paint the bar for
the first time in a turn that reads none of them."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesk  # noqa: E402

FACE = xdesk.PROBE_FACE[2] * xdesk.PROBE_FACE[3]  # pixels
UNPAINTED = b"\xff\xff\xff\0" * FACE
PLAIN = b"\0\0\0\0" * FACE
LIT = bytes((198, 253, 215, 0)) * FACE  # the bar's own fill for an item under the pointer
TURN = 0.35


class Bar(xdesk.Session):
    """The menu bar as the screen shows it. first_paint_turns: the turns
    (counted from 1) in which the bar is painted for the first time and no
    move is read."""

    def __init__(self, first_paint_turns=()):
        super().__init__(".")
        self.first_paint_turns = first_paint_turns
        self.turn = 0
        self.started = None  # the probe's first look
        self.face = UNPAINTED
        self.moves = []
        self.handled = []  # where the pointer was at each move the program read

    def move_pointer(self, x, y):
        self.moves.append((int(x), int(y)))

    def pixels(self, rect):
        assert rect == xdesk.PROBE_FACE
        self.started = self.started or time.time()
        if int((time.time() - self.started) / TURN) <= self.turn:
            return self.face  # the program's next turn has not come
        self.turn += 1
        if self.turn in self.first_paint_turns:
            self.face = PLAIN
        elif self.moves:
            at = self.moves[-1]
            self.handled.append(at)
            self.moves = []
            over = abs(at[0] - xdesk.PROBE[0]) <= 1 and at[1] == xdesk.PROBE[1]
            self.face = LIT if over else PLAIN
        return self.face

    def windows(self, title):
        return []

    def focused(self):
        return ""


def check(name, bar):
    try:
        bar.probe(seconds=3)
        if bar.moves or not bar.handled or bar.face != PLAIN:
            raise xdesk.Failure("returned with moves unread %s, the face %s" %
                                (bar.moves, {PLAIN: "plain", LIT: "lit", UNPAINTED: "unpainted"}[bar.face]))
        if not any(abs(at[0] - xdesk.PROBE[0]) <= 1 for at in bar.handled):
            raise xdesk.Failure("the program never read the pointer over the item")
        print("%s: settled (the program read the pointer at %s)" % (name, bar.handled))
        return True
    except xdesk.Failure as failure:
        print("FAILED: %s: %s" % (name, failure), file=sys.stderr)
        return False
    finally:
        shutil.rmtree(bar.root, ignore_errors=True)


CASES = [
    # The bar already painted: each move read at the next turn.
    ("painted bar", Bar()),
    # The bar painted for the first time just after the pointer went over
    # the item, before the program read that move: a change that is not
    # the item lit.
    ("first paint under the probe", Bar(first_paint_turns=(1,))),
]


if __name__ == "__main__":
    sys.exit(0 if all([check(name, bar) for name, bar in CASES]) else 1)
