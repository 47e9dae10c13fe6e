#!/usr/bin/env python3
"""Who has the keyboard, against the real program on a real X server with no
window manager, logged in to quotes only. The X server's input focus, not the
pointer, decides where keys go: the pointer is kept off the window that
should have them, and no window of the program is given the keyboard by the
test.

  - the quote login, the first window the program shows, has the keyboard,
    and Enter logs in; the server's notice after it has the keyboard too;
  - a box the program shows while it has the keyboard takes it: the exit
    question of Ctrl+Q (a hot key set in the user's files), the question of
    系统 > 断开连接, each answered with Enter; the login shown again by
    系统 > 连接主站 takes it as well;
  - Enter on that login, another program's window (xmessage) takes the
    keyboard while the login waits for the quote service (stopped until
    then), the pointer resting on the main window: the login closing by
    itself as the connection is made leaves the keyboard with the other
    program.

  keyboard_owner_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import Failure, append_gbk, main, wait_for  # noqa: E402

AWAY = (1595, 995)       # a corner of the main window that no box covers
ON_PROGRAM = (800, 900)  # on the main window, below the login
SYSTEM_MENU = (20, 20)   # 系统 on the main window's menu bar
REPORT_ROW = (300, 120)  # a row of the quote report on the first page
NOTICE = "^kivon$"  # the server's welcome, named after the program


def point(s, at):
    here = dict(line.split("=", 1) for line in s.xdo("getmouselocation", "--shell").split())
    if (int(here["X"]), int(here["Y"])) != tuple(at):
        s.xdo("mousemove", "--sync", *at)


def has_keyboard(s, window, what):
    point(s, AWAY)
    if not wait_for(lambda: s.focused() == window, 20):
        raise Failure("%s: the keyboard is on X window %r (%s), not on it (%s)" %
                      (what, s.focused(), s.xdo("getwindowname", s.focused(), check=False), window))


def program_has_keyboard(s, what):
    """One of the program's shown windows has the keyboard (the program
    gives its keys to the control that has its focus)."""
    point(s, AWAY)
    shown = lambda: s.xdo("search", "--onlyvisible", "--pid", s.kivon.pid, check=False).split()
    if not wait_for(lambda: s.focused() in shown(), 20):
        raise Failure("%s: the keyboard is on X window %r (%s), none of the program's shown windows %s" %
                      (what, s.focused(), s.xdo("getwindowname", s.focused(), check=False), shown()))


def drained(s, seconds=30):
    """Waits until the program has handled what it had queued: the menu
    bar's first item lights up under the pointer and goes plain again once
    it is away (see Session.settle, which needs the keyboard)."""
    s.probe(seconds)


def system_menu(s, letter):
    s.click(SYSTEM_MENU)
    s.key(letter)


def run(s):
    s.start_x()
    s.lay_out()
    append_gbk(os.path.join(s.root, "user", "HotKey.ini"), "[HotKey]\r\nh76=CTRL+Q\r\n")
    point(s, AWAY)
    s.start_kivon()

    login = s.wait_window("连接至服务器", 90)
    has_keyboard(s, login, "the quote login shown at the start")
    s.key("Return")
    s.wait_window("^kivo$", 60)
    s.wait_gone("连接至服务器")
    # The server's welcome comes after every login.
    notice = s.wait_window(NOTICE, 60)
    has_keyboard(s, notice, "the server's notice after the login")
    s.key("Escape")
    s.wait_gone(NOTICE)
    program_has_keyboard(s, "once the login and its notice are gone")
    print("the login, the notice after it and the main window each had the keyboard")

    s.click(REPORT_ROW)
    s.key("ctrl+q")
    has_keyboard(s, s.wait_window("^确认$", 20), "the exit question")
    s.key("Return")  # its default button keeps the program
    s.wait_gone("^确认$")
    system_menu(s, "d")  # 断开连接
    has_keyboard(s, s.wait_window("^确认$", 20), "the question of 断开连接")
    s.key("Return")  # 是
    s.wait_gone("^确认$")
    program_has_keyboard(s, "after the question")
    system_menu(s, "c")  # 连接主站
    login = s.wait_window("连接至服务器", 20)
    has_keyboard(s, login, "the quote login shown again over the main window")
    print("the boxes and the login shown again took the keyboard the program had")

    # Enter logs in; the quote service, stopped, holds the login up until
    # another program's window has taken the keyboard.
    double = next(p for p in s.procs if p.args[0].endswith("quote_double"))
    double.send_signal(signal.SIGSTOP)
    s.key("Return")
    other = s.start(["xmessage", "-name", "kivo-other", "-geometry", "+1300+20", "other program"],
                    env=dict(os.environ, DISPLAY=s.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elsewhere = s.wait_window("kivo-other|other program", 20)
    s.focus(elsewhere)
    # The pointer moves over the main window after that: the program hears
    # of a time later than the other program's taking the keyboard.
    point(s, ON_PROGRAM)
    double.send_signal(signal.SIGCONT)
    s.wait_gone("连接至服务器", 60)
    drained(s)
    if s.focused() != elsewhere:
        raise Failure("the login closed by itself while another program had the keyboard: the keyboard went to "
                      "X window %r, not the other program's %s" % (s.focused(), elsewhere))
    other.terminate()
    print("the login closed by itself: the keyboard stayed with the other program")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-keyboard-owner", trading=False))
