#!/usr/bin/env python3
"""The account report's page in the real program on a real X server, and
the program without OpenGL (the standard layout):

  - waiting in its login dialog, and again with the report's page shown,
    the program has loaded no OpenGL driver (Mesa's renderer, the X
    platform's GLX support): nothing in it draws with OpenGL;
  - with the page shown (the web engine started and composing), the
    program's console holds none of the engine's warnings about how it was
    set up;
  - 交易统计 in the trading window's tree opens 交易及账户报告; 从
    2024-01-15 到 2024-01-16 and 生成报告 show the page of the broker's
    first day, settled with a position held: the stylesheet's bar colour
    and the balance chart's line on the screen.

  report_page_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import ACCOUNT, CONTRACT, Failure, main, wait_for  # noqa: E402

REPORT_NODE = (50, 910)  # 交易统计 in the navigation tree
# In 交易及账户报告, relative to it (the X server draws no frame).
FROM_RADIO = (98, 52)
FROM_DATE, TO_DATE = (180, 51), (330, 51)
BUILD_BUTTON = (490, 52)  # 生成报告
PAGE = (0, 80, 840, 580)  # the browser below the dialog's panel
# The screen file's bytes: blue, green, red, padding.
BAR_BLUE = bytes((0x8C, 0x65, 0x13))
CHART_ORANGE = bytes((0x28, 0x7F, 0xFF))
# What a process maps when Qt or Mesa brings OpenGL in.
OPENGL = ("libGLX_mesa", "swrast_dri", "libgallium", "libLLVM", "qxcb-glx-integration", "qxcb-egl-integration")


def expect_no_opengl(s, when):
    with open("/proc/%d/maps" % s.kivon.pid) as f:
        maps = f.read()
    loaded = [name for name in OPENGL if name in maps]
    if loaded:
        raise Failure("%s: the program has loaded OpenGL (%s)" % (when, ", ".join(loaded)))


# What the web engine and the X platform say on the console unless the
# program sets the engine up as it asks, before the application object, in
# a process that goes without OpenGL: the engine loaded without the shared
# contexts attribute, the engine finding no OpenGL on the platform, and the
# platform failing the shared context the attribute asks for; and the
# engine's note of the sandbox the program turns off as root.
ENGINE_WARNINGS = ("Qt WebEngine seems to be initialized from a plugin", "No suitable graphics backend found",
                   "Cannot create platform OpenGL context", "Sandboxing disabled by user.")


def expect_no_engine_warning(s, when):
    with open(s.kivon_log, errors="replace") as f:
        console = f.read()
    said = [warning for warning in ENGINE_WARNINGS if warning in console]
    if said:
        raise Failure("%s: the console says %s" % (when, "; ".join('"%s"' % w for w in said)))


def count(pixels, colour):
    return sum(pixels[i:i + 3] == colour for i in range(0, len(pixels), 4))


def run(s):
    s.start_x()
    s.lay_out()
    # The broker's first day closes with two lots held, 100 higher than bought.
    with open(s.commands) as f:
        price = int(next(line.split()[2] for line in f if line.startswith("price %s " % CONTRACT)))
    with open(s.commands, "a") as f:
        f.write("position %s %s long=2 short=0 price=%d hedge=0\nprice %s %d\nreinit\n" %
                (ACCOUNT, CONTRACT, price, CONTRACT, price + 100))
    s.start_kivon()
    s.wait_window("连接至服务器", 90)
    expect_no_opengl(s, "in the login dialog")
    s.log_in()
    s.focus_main()
    s.click(REPORT_NODE)
    dialog = s.wait_window("交易及账户报告", 60)
    s.click(FROM_RADIO, dialog)
    for point, date in ((FROM_DATE, "2024-01-15"), (TO_DATE, "2024-01-16")):
        s.click(point, dialog)
        s.key("ctrl+a")
        s.type(date)
    s.click(BUILD_BUTTON, dialog)
    page = s.rect_in(PAGE, dialog)

    def shown():
        pixels = s.pixels(page)
        return count(pixels, BAR_BLUE) > 1000 and count(pixels, CHART_ORANGE) > 100

    if not wait_for(shown, 60):
        raise Failure("生成报告 for 2024-01-15 to 2024-01-16: no page with its bars and chart came up")
    s.shot("report-page")
    expect_no_opengl(s, "with the report's page shown")
    expect_no_engine_warning(s, "with the report's page shown")
    print("the report's page is shown; no OpenGL loaded, no warning of the web engine")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-report-page"))
