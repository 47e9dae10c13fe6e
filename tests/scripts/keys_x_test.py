#!/usr/bin/env python3
"""Keys against the real program on a real X server.

Starts its own X server, the quote-service double, the simulated broker and
kivon, logs in as a user would (keys and clicks through xdotool), then:

  - with 一键下单 on, presses Enter on 买入 (one order), moves the focus to
    another X window while Enter is held, releases it there, comes back and
    presses Enter once more: exactly one more order at the broker;
  - double-clicks a row of the quote report (which posts Ctrl and Enter to
    it) and types "s": a plain letter, so the keyboard wizard comes up and
    no "save the page" question (Ctrl+S);
  - opens 预警设置 (a hot key set in the user's files, with one alarm item),
    selects the row, clicks 删除 on the tool bar and answers "删除 南山银行 ？"
    with a mouse click on 是: the box goes and the row with it;
  - in 预警设置, Alt alone selects the menu bar's 控制, Right moves to 显示,
    Down opens its menu, Escape goes back to the bar and Escape again leaves
    it: one more Escape then reaches the form and closes it.

  keys_x_test.py <folder of kivon, its libraries and the doubles> [case ...]

With case names only those cases run, in the order given.

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import EXPRESS_BOX, NORMAL_CONTRACT, NORMAL_PRICE, CONTRACT, Failure, append_gbk, main_with_cases, wait_for  # noqa: E402

REPORT_ROW = (300, 120)  # a row of the quote report on the first page
ALARM_HOT_KEY = "shift+F9"  # 预警设置, set in the user's HotKey.ini
# In the alarm settings (it opens at the same place on a 1600x1000 screen).
ALARM_ROW = (590, 412)
ALARM_DELETE = (720, 372)            # the tool bar's 删除
ALARM_ROW_RECT = (570, 405, 200, 12)
CONFIRM_YES = (745, 478)             # 是 in "删除 南山银行 ？"
ALARM_MENU_ITEMS = ((566, 343, 40, 14), (616, 343, 44, 14))  # 控制 and 显示 on its menu bar
ALARM_SHOW_MENU = (617, 362, 90, 16)  # where 显示's menu opens, over the tool bar


def alarm_item(root):
    """One alarm item (南山银行) and a hot key for the alarm settings."""
    record = b"SH".ljust(9, b"\0") + b"600036".ljust(7, b"\0") + struct.pack("<5f", 100.0, 1.0, 0, 0, 0)
    with open(os.path.join(root, "user", "ALARM.SET"), "wb") as f:
        f.write(b"KVAS04" + struct.pack("<I", 0) + record.ljust(296, b"\0"))
    append_gbk(os.path.join(root, "user", "HotKey.ini"), "[HotKey]\r\nh81=SHIFT+F9\r\n")


def enter_released_elsewhere(s):
    s.options(EXPRESS_BOX)
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.type(CONTRACT)
    s.set_price(NORMAL_PRICE)
    s.key("Return")  # 价格 → 买入
    before = s.orders()
    # Another program's window takes the keyboard while Enter is held.
    other = s.start(["xmessage", "-name", "kivo-other", "-geometry", "+1300+20", "other window"],
                    env=dict(os.environ, DISPLAY=s.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = s.wait_window("kivo-other|other window", 20)
    s.xdo("keydown", "Return")
    s.expect_orders(before, 1, "Enter on 买入 with 一键下单")
    s.focus(window)
    time.sleep(0.5)
    s.xdo("keyup", "Return")
    time.sleep(0.5)
    s.focus_main()
    time.sleep(0.5)
    s.key("Return")
    s.expect_orders(before, 2, "a fresh Enter on 买入 after the release went to another window")
    other.terminate()
    print("Enter released in another window, then one fresh Enter: one more order")


def report_double_click(s):
    s.focus_main()
    s.xdo("mousemove", "--sync", REPORT_ROW[0], REPORT_ROW[1], "click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(1.5)
    s.focus_main()
    s.type("s")
    wizard = wait_for(lambda: s.windows("智能键盘"), 10)
    if s.windows("是否保存"):
        raise Failure("a plain s after the report's double-click asked to save the page (Ctrl stayed down)")
    if not wizard:
        raise Failure("a plain s after the report's double-click opened no keyboard wizard")
    s.key("Escape")
    s.wait_gone("智能键盘")
    print("a report double-click, then s: the wizard, no Ctrl+S")


def box_answered_by_click(s):
    open_alarm_settings(s)
    s.click(ALARM_ROW)
    row = s.pixels(ALARM_ROW_RECT)
    s.click(ALARM_DELETE)
    s.wait_window("确认", 10)
    s.shot("alarm-delete-asked")
    s.click(CONFIRM_YES)
    if not wait_for(lambda: not s.windows("确认"), 5):
        raise Failure("a click on 是 did not answer the box a tool button opened")
    time.sleep(0.5)
    if s.pixels(ALARM_ROW_RECT) == row:
        raise Failure("the box was answered 是 but the alarm row is still there")
    s.key("Escape")
    print("删除 on the alarm settings' tool bar, 是 clicked: the row is gone")


def open_alarm_settings(s):
    s.focus_main()
    s.click(REPORT_ROW)  # the hot keys work where the quotes have the keyboard
    s.key(ALARM_HOT_KEY)
    form = s.wait_window("预警设置", 15)
    s.focus(form)
    return form


def menu_bar_from_keyboard(s):
    open_alarm_settings(s)
    time.sleep(0.5)
    plain = [s.pixels(r) for r in ALARM_MENU_ITEMS + (ALARM_SHOW_MENU,)]

    def expect(step, lit, menu_open):
        time.sleep(0.6)
        s.shot("menu-bar-" + step.replace(" ", "-"))
        now = [s.pixels(r) for r in ALARM_MENU_ITEMS + (ALARM_SHOW_MENU,)]
        seen = ([i for i in range(2) if now[i] != plain[i]], now[2] != plain[2])
        if seen != ([lit] if lit is not None else [], menu_open):
            raise Failure("after %s: bar items drawn highlighted %s, 显示's menu %s (wanted %s, %s)"
                          % (step, seen[0], "open" if seen[1] else "shut", lit, "open" if menu_open else "shut"))

    s.key("alt")
    expect("alt", 0, False)
    s.key("Right")
    expect("alt right", 1, False)
    s.key("Down")
    expect("alt right down", 1, True)
    s.key("Escape")
    expect("escape from the menu", 1, False)
    s.key("Escape")
    expect("escape from the bar", None, False)
    # The keyboard is the form's again: Escape closes it.
    s.key("Escape")
    if not wait_for(lambda: not s.windows("预警设置"), 5):
        raise Failure("an Escape after the menu bar was left did not reach the alarm settings")
    print("alarm settings: Alt selects 控制, Right 显示, Down opens its menu, Escape twice gives the form its keys")


CASES = [enter_released_elsewhere, report_double_click, box_answered_by_click, menu_bar_from_keyboard]


if __name__ == "__main__":
    sys.exit(main_with_cases(CASES, alarm_item, __doc__, "kivo-keys", after_login=lambda s: s.shot("logged-in")))
