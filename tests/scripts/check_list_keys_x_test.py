#!/usr/bin/env python3
"""The check list's row menu by keys and by mouse, against the real program
on a real X server, in the standard layout:

  - copper held long and short from the day before, a stop set on each
    (the stop file of an earlier version): the login ends on the check
    list with a row for each stop;
  - by keys: a click selects the first row, Shift+F10 opens its menu,
    Down and Enter choose 删除; the keyboard stays with the program;
  - by mouse: the right button on the other row opens its menu and a click
    chooses 删除; with no window manager the keyboard must not be left on
    the root as the menu goes;
  - Enter then reaches 确认 (the keyboard is there after the last choice)
    and goes on to trading; no order was sent.

  check_list_keys_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import ACCOUNT, CONTRACT, Failure, append_gbk, main, wait_for  # noqa: E402

# Where the trading window's lower area shows the check list's note (its
# first line of text) on a 1600x1000 screen, a point of the list's first
# row, and its first two rows.
CHECK_NOTE = (12, 768, 400, 14)
FIRST_ROW = (60, 830)
ROWS = (20, 822, 400, 30)
STOP_DISTANCE = 2000


def written(pixels):
    """Some text in the screen's bytes: a pixel darker than the page."""
    return any(b < 0x80 for i, b in enumerate(pixels) if i % 4 != 3)


def prepare(s):
    """Two lots long and two short held from the day before, a stop on each
    beyond the price."""
    price = int(s.price())
    s.broker_command("position %s %s long=2 short=2 price=%d" % (ACCOUNT, CONTRACT, price))
    folder = os.path.join(s.root, "user", ACCOUNT)
    os.makedirs(folder, exist_ok=True)
    append_gbk(os.path.join(folder, "stopordr.ini"), "[Stop]\r\n%s21=%d,0,0,0,\r\n%s31=%d,0,0,0,\r\n" %
               (CONTRACT, price - STOP_DISTANCE, CONTRACT, price + STOP_DISTANCE))


def menu_window(s, before, what):
    """The program's new top-level window: the row's menu."""
    main_window = s.wait_window("^kivo$")
    menu = wait_for(lambda: [w for w in s.windows("") if w not in before and w != main_window], 20)
    if not menu:
        raise Failure("%s opened no menu" % what)
    return menu[0]


def run(s):
    s.start_logged_in(lambda root: prepare(s))
    main_window = s.wait_window("^kivo$")
    note = s.pixels(CHECK_NOTE)
    if not written(note):
        raise Failure("the login ended on no check list")

    # By keys: a click selects the first stop's row, Shift+F10 opens its
    # menu, Down and Enter choose 删除.
    rows = s.pixels(ROWS)
    s.click(FIRST_ROW)
    s.settle()
    before = set(s.windows(""))
    s.key("shift+F10")
    menu = menu_window(s, before, "Shift+F10 on the selected row")
    s.key("Down", "Return")
    if not wait_for(lambda: menu not in s.windows(""), 20):
        raise Failure("Down and Enter left the row's menu up")
    s.expect_keyboard(main_window, "删除 chosen by keys")
    s.wait_shown(ROWS, rows, "the row deleted by keys")
    print("Shift+F10, Down, Enter: the first stop's row deleted")

    # By mouse: the right button on the other stop's row, a click on 删除.
    rows = s.pixels(ROWS)
    before = set(s.windows(""))
    s.xdo("mousemove", "--sync", *FIRST_ROW)
    s.xdo("click", "3")
    menu = menu_window(s, before, "a right click on the row")
    at = dict(line.split("=", 1) for line in s.xdo("getwindowgeometry", "--shell", menu).split())
    s.click((int(at["X"]) + 30, int(at["Y"]) + 12))
    if not wait_for(lambda: menu not in s.windows(""), 20):
        raise Failure("a click on 删除 left the menu up")
    s.wait_shown(ROWS, rows, "the row deleted by the mouse")
    # No window manager: the keyboard must not be left on the root.
    s.expect_keyboard(main_window, "删除 chosen by the mouse")
    print("the right button and a click on 删除: the other stop's row deleted")

    # The keyboard on 确认: Enter goes on to trading, no order sent.
    orders = s.orders()
    s.key("Return")
    if not wait_for(lambda: s.pixels(CHECK_NOTE) != note, 30):
        raise Failure("Enter after the choices reached no 确认: the check list stayed up")
    s.expect_orders(orders, 0, "the check list confirmed")
    print("Enter on 确认 after the choices: on to trading, no order sent")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-checklistkeys"))
