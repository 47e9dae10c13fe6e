#!/usr/bin/env python3
"""The frame's own bars on the screen soon after the quote login, while the
quote report repaints under a stream of quotes: the menu bar, the tool bar
and the status bar in their skin's colours, and the menu bar's item lit
under the pointer and plain again after it. Once with six busy loops on the
processors the program runs on, once without them.

    frame_x_test.py <folder of kivon and the doubles> [quiet] [loaded]
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import Failure, main, wait_for  # noqa: E402

# A band across each of the bars on the 1600x1000 screen in the standard
# layout with the skin the program folder gets (x, y, width, height), and
# the quote report's first rows. (Small: the screen is read at each look.)
BARS = {
    "the menu bar": (0, 6, 1600, 4),
    "the tool bar": (0, 50, 1600, 4),
    "the status bar": (0, 986, 1600, 4),
}
REPORT = (60, 70, 870, 60)
BUSY_LOOPS = 6
BUSY_SECONDS = 300  # a bound of their own, whatever becomes of this script


def unpainted_share(pixels):
    """The share of the pixels that are white or black, as a window shows
    before the program has painted it."""
    count = len(pixels) // 4
    bare = sum(1 for i in range(0, len(pixels), 4) if pixels[i:i + 3] in (b"\0\0\0", b"\xff\xff\xff"))
    return bare / count


def unpainted_bars(s):
    return [name for name, rect in BARS.items() if unpainted_share(s.pixels(rect)) > 0.5]


def busy_loops():
    """Loops that keep the processors this test runs on busy, each in a
    process group of its own (ended whole) and ended by its own bound if
    nothing ends it before."""
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    return [subprocess.Popen(["taskset", "-c", cores, "timeout", str(BUSY_SECONDS), "sh", "-c", "while :; do :; done"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
            for _ in range(BUSY_LOOPS)]


def frame_after_login(s, loaded):
    what = "with %d busy loops" % BUSY_LOOPS if loaded else "quiet"
    s.skins = True
    s.quotes_per_second = 20
    s.start_x()
    s.lay_out()
    loops = busy_loops() if loaded else []
    try:
        s.start_kivon()
        s.focus(s.wait_window("连接至服务器", 90))
        s.key("Return")
        s.wait_window("^kivo$", 60)
        shown = time.time()
        if not wait_for(lambda: not unpainted_bars(s), 20):
            s.shot("frame-unpainted")
            raise Failure("%s: %s not painted after the login" % (what, ", ".join(unpainted_bars(s))))
        painted = time.time() - shown
        report = s.pixels(REPORT)
        if not wait_for(lambda: s.pixels(REPORT) != report, 20):
            raise Failure("%s: the quote report showed no quote" % what)
        s.shot("frame-" + ("loaded" if loaded else "quiet"))
        print("%s: the menu bar, the tool bar and the status bar painted %.1f s after the main window showed, "
              "the report repainting" % (what, painted))
        # The server's welcome closed (and any notice after it), the program
        # has handled and drawn all it was given: the menu bar's item lights
        # and goes plain again.
        s.close_notices("%s: the server's welcome" % what)
        if unpainted_bars(s):
            raise Failure("%s: %s unpainted once settled" % (what, ", ".join(unpainted_bars(s))))
        print("%s: the menu bar's item lit and plain again under the pointer" % what)
    finally:
        for loop in loops:
            os.killpg(loop.pid, signal.SIGKILL)
            loop.wait()


def quiet(s):
    frame_after_login(s, loaded=False)


def loaded(s):
    frame_after_login(s, loaded=True)


CASES = [quiet, loaded]


def run(s):
    unknown = set(sys.argv[2:]) - {case.__name__ for case in CASES}
    if unknown:
        raise Failure("no such case: %s" % " ".join(sorted(unknown)))
    for i, case in enumerate([c for c in CASES if not sys.argv[2:] or c.__name__ in sys.argv[2:]]):
        if i:
            s.reset(s.layout)
        case(s)


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-frame", trading=False))
