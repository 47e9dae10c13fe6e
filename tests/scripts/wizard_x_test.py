#!/usr/bin/env python3
"""The keyboard wizard against the real program on a real X server.

Starts its own X server (Xvfb) on a free display, the quote-service double
and kivon, logs in to quotes as a user would (keys and clicks through
xdotool), and then:

  - from the quote report, Enter opens a chart and F5 the K-line chart;
    an instrument taken in the wizard, and then an indicator, leave the
    keyboard with the chart: Ctrl+F opens the indicator manager (指标管理)
    and Escape goes back the way the chart came (the K-line chart, the
    intraday chart) to the report, whose column headings show again, with
    no click in between;
  - 600036 typed with the program stopped (a busy machine), so that every
    key is queued before the first is handled, reaches the wizard in the
    order typed: Enter shows the same chart as 600036 typed a key at a
    time (the control), not the one shown before;
  - in the K-line chart's 商品叠加 (Ctrl+O) and 套利分析 (Ctrl+A) pickers a
    typed code opens the wizard (智能键盘), and Enter there takes the
    instrument into the picker, which closes.

  wizard_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import collections
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import Failure, main, wait_for  # noqa: E402

REPORT_ROW = (300, 120)  # a row of the quote report on the first page
REPORT_HEADINGS = (60, 54, 800, 16)  # its column headings (x, y, width, height)
# A chart's information panel at the right, which the report leaves empty.
CHART_PANEL = (1420, 60, 170, 160)
WIZARD = "智能键盘"
PICKER = "选择商品"
MANAGER = "指标管理"


def wizard(s, first, rest):
    """Types into the main window until the wizard is up, then the rest and Enter."""
    s.type(first)
    s.wait_window(WIZARD, 10)
    s.type(rest)
    s.key("Return")
    s.wait_gone(WIZARD, 10)
    s.settle()


def typed_while_stopped(s, code):
    """The code typed at once while the program is stopped, then Enter in
    the wizard its first key opened."""
    s.kivon.send_signal(signal.SIGSTOP)
    try:
        s.xdo("type", "--delay", "0", code)
    finally:
        s.kivon.send_signal(signal.SIGCONT)
    s.wait_window(WIZARD, 10)
    s.key("Return")
    s.wait_gone(WIZARD, 10)
    s.settle()


def manager_opens(s, what, stopped=False):
    """Ctrl+F opens the indicator manager, which has the keyboard; Escape
    closes it, and the main window has the keyboard again. With stopped,
    the program is stopped as Escape comes and continued after: it closes
    the manager late, and the keyboard still comes back."""
    main_window = s.wait_window("^kivo$")
    s.key("ctrl+f")
    if not wait_for(lambda: s.windows(MANAGER), 10):
        raise Failure("%s: Ctrl+F opened no %s; the chart lost the keyboard" % (what, MANAGER))
    s.expect_keyboard(s.windows(MANAGER)[0], "%s: %s" % (what, MANAGER))
    if stopped:
        s.kivon.send_signal(signal.SIGSTOP)
        try:
            s.key("Escape")
            s.focused()  # a round trip: the X server has sent the key
        finally:
            s.kivon.send_signal(signal.SIGCONT)
    else:
        s.key("Escape")
    s.wait_gone(MANAGER)
    s.expect_keyboard(main_window, "%s: %s closed%s" % (what, MANAGER, " late" if stopped else ""))


def chart_shown(s):
    """The chart's information panel has its text: more pixels than a
    few stand out from its background."""
    pixels = s.pixels(CHART_PANEL)
    colours = collections.Counter(pixels[i:i + 3] for i in range(0, len(pixels), 4))
    return sum(colours.values()) - colours.most_common(1)[0][1] > 400


def panel_drawn(s):
    """The chart's information panel once its text has come (the quote
    service answers after the chart shows) and it stays as it is over the
    program's handling of a pointer move."""
    if not wait_for(lambda: chart_shown(s), 30):
        raise Failure("the chart shows no information panel")
    shown = s.pixels(CHART_PANEL)
    for _ in range(30):
        s.settle()
        if s.pixels(CHART_PANEL) == shown:
            return shown
        shown = s.pixels(CHART_PANEL)
    raise Failure("the chart's information panel kept changing")


def headings_drawn(s):
    """The report's headings strip has its dark background and text on
    it, not the white of a window still being laid out."""
    pixels = s.pixels(REPORT_HEADINGS)
    colours = collections.Counter(pixels[i:i + 3] for i in range(0, len(pixels), 4))
    return colours.most_common(1)[0][0] != b"\xff\xff\xff" and len(colours) > 2


def run(s):
    s.start_logged_in()

    s.focus_main()
    s.click(REPORT_ROW)
    s.settle()
    # A loaded machine may show the window still being laid out after the
    # login: the headings are taken once the report has drawn them.
    if not wait_for(lambda: headings_drawn(s), 60):
        raise Failure("the report drew no column headings")
    s.settle()
    headings = s.pixels(REPORT_HEADINGS)
    s.keys_settled("Return", "F5")
    s.shot("wizard-kline")
    wizard(s, "6", "00036")
    s.shot("wizard-picked")
    picked = panel_drawn(s)
    wizard(s, "6", "00010")
    if s.pixels(CHART_PANEL) == picked:
        raise Failure("600010 from the wizard showed the chart of 600036")
    typed_while_stopped(s, "600036")
    s.shot("wizard-typed-ahead")
    if not wait_for(lambda: s.pixels(CHART_PANEL) == picked, 20):
        raise Failure("600036 typed while the program was stopped did not show its chart: the wizard read "
                      "the keys out of order")
    print("600036 typed while the program was stopped: the wizard read it in order")
    manager_opens(s, "after an instrument from the wizard")
    manager_opens(s, "the program stopped as Escape came", stopped=True)
    wizard(s, "K", "DJ")
    manager_opens(s, "after an indicator from the wizard")
    print("after the wizard the chart keeps the keyboard: Ctrl+F opens %s" % MANAGER)
    if s.pixels(REPORT_HEADINGS) == headings:
        raise Failure("the report's headings show over the chart")
    # The report comes back in one or two Escapes (the intraday chart the
    # K-line chart came from on the way): once the program has handled one,
    # either a chart shows, or the report, which draws its headings as its
    # quotes come (a wait on them).
    if not chart_shown(s):
        raise Failure("the K-line chart shows no information panel")
    for escapes in (1, 2):
        s.keys_settled("Escape")
        if not chart_shown(s):
            break
    else:
        raise Failure("Escape twice from the K-line chart left a chart on the screen")
    if not wait_for(lambda: s.pixels(REPORT_HEADINGS) == headings, 30):
        raise Failure("Escape %s from the K-line chart: no chart, and not the report's headings either" %
                      ("once" if escapes == 1 else "twice"))
    s.shot("wizard-back")
    print("Escape %s from the K-line chart: the report" % ("once" if escapes == 1 else "twice"))
    s.keys_settled("Return", "F5")

    for keys, what in (("ctrl+o", "商品叠加"), ("ctrl+a", "套利分析")):
        s.key(keys)
        picker = s.wait_window(PICKER, 10)
        s.focus(picker)
        s.type("6")
        if not wait_for(lambda: s.windows(WIZARD), 10):
            raise Failure("%s: typing in the picker opened no wizard" % what)
        s.type("00036")
        s.key("Return")
        s.wait_gone(WIZARD, 10)
        s.wait_gone(PICKER, 10)
        s.settle()
        print("%s: the wizard's instrument closed the picker" % what)
    s.shot("wizard-overlay")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-wizard", trading=False))
