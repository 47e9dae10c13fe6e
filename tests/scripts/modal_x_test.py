#!/usr/bin/env python3
"""Modal dialogs and message boxes hold the keyboard, against the real program
on a real X server (the quick order layout), counting what the simulated
broker received:

  - F8 from the quick order panel's contract box opens 交易参数设置; Tab and
    Space then tick the dialog's 一键下单 (its warning comes up), and digits
    typed and a click on the contract box behind it leave the panel as it
    was: no box of it changed, no order sent;
  - F8, Tab and Space typed at once, as a trader types without waiting for
    the screen, and with the program stopped while they are typed (a
    starved machine reads them all together): the dialog F8 opens takes Tab
    and Space, 一键下单's warning comes up with the keyboard, no order; the
    same with the program seen to take each key before the next;
  - Ctrl+Q (退出, a hot key set in the user's files) on the quote report
    asks before the program ends; Ctrl is released while that box has the
    keyboard and Enter keeps the program: a plain q then opens the keyboard
    wizard, not the question again (no Ctrl is held).

  modal_x_test.py <folder of kivon, its libraries and the doubles> [case ...]

With case names only those cases run, in the order given.

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import KEYBOARD_BOX, QUICK_CONTRACT, Failure, append_gbk, main_with_cases, wait_for  # noqa: E402

REPORT_ROW = (300, 120)  # a row of the quote report on the first page
# The quick order panel's contract, direction and offset boxes (the price
# beside them follows the quotes).
QUICK_ROW = (QUICK_CONTRACT[0] - 40, QUICK_CONTRACT[1] - 9, 225, 18)
OPTIONS_CANCEL = (460, 434)  # 取消 in 交易参数设置, relative to it
OPTIONS_SIZE = (600, 460)    # 交易参数设置's client part
KEYBOARD_TICK_RECT = (KEYBOARD_BOX[0] - 8, KEYBOARD_BOX[1] - 8, 16, 16)  # 键盘下单's box, relative to it


def dialog_over_the_contract_box(s):
    s.quick_contract()
    s.settle()
    before = s.orders()
    s.key("F8")
    dialog = s.wait_window("交易参数设置", 20)
    # The dialog's first box is 一键下单: Tab reaches it, Space ticks it.
    s.key("Tab", "space")
    if not wait_for(lambda: s.windows("警告"), 10):
        raise Failure("Tab and Space after F8 from the contract box did not reach 交易参数设置")
    s.answer("警告")
    # The panel as the dialog leaves it: its contract box has lost the keyboard
    # with the window, so no caret blinks there.
    panel = s.pixels(QUICK_ROW)
    ticks = s.pixels(s.rect_in(KEYBOARD_TICK_RECT, dialog))
    # The keyboard goes back to the main window, as the desktop may give it.
    s.focus_main()
    s.type("12")
    s.click(QUICK_CONTRACT)
    s.type("3")
    # A click on the dialog's 键盘下单 comes after them: once the dialog shows
    # its tick, the program has handled the keys and the click before it.
    s.click(KEYBOARD_BOX, dialog)
    s.wait_shown(s.rect_in(KEYBOARD_TICK_RECT, dialog), ticks, "a click on 键盘下单 in 交易参数设置")
    s.shot("modal-panel-behind")
    if s.pixels(QUICK_ROW) != panel:
        raise Failure("keys and a click meant for 交易参数设置 changed the quick order panel behind it")
    s.expect_orders(before, 0, "keys and a click while 交易参数设置 is up")
    s.click(OPTIONS_CANCEL, dialog)
    s.wait_gone("交易参数设置")
    print("F8 from the contract box: the dialog took Tab and Space; typing and a click left the panel as it was")


def typed_as_the_dialog_comes_up(s):
    def at_once(s):
        s.key("F8", "Tab", "space")

    def stopped(s):
        s.kivon.send_signal(signal.SIGSTOP)
        try:
            s.key("F8", "Tab", "space")
        finally:
            s.kivon.send_signal(signal.SIGCONT)

    def each_seen(s):
        s.key("F8")
        dialog = s.wait_window("交易参数设置", 20)
        s.expect_keyboard(dialog, "F8: 交易参数设置")
        rect = s.rect_in((0, 0) + OPTIONS_SIZE, dialog)
        shown = s.pixels(rect)
        s.key("Tab")
        s.wait_shown(rect, shown, "Tab in 交易参数设置")
        s.key("space")

    for what, typing in (("typed at once", at_once), ("typed while the program was stopped", stopped),
                         ("each once the program showed the one before", each_seen)):
        what = "F8, Tab and Space from the contract box, " + what
        s.quick_contract()
        s.settle()
        before = s.orders()
        typing(s)
        warning = s.wait_window("警告", 30)
        s.expect_keyboard(warning, "%s: 一键下单's warning" % what)
        dialog = s.wait_window("交易参数设置", 1)
        s.key("Return")
        s.wait_gone("警告")
        s.click(OPTIONS_CANCEL, dialog)
        s.wait_gone("交易参数设置")
        s.expect_keyboard(s.wait_window("^kivo$"), "%s: the dialog cancelled" % what)
        s.expect_orders(before, 0, what)
        print("%s: the dialog took Tab and Space, 一键下单's warning came, no order" % what)


def exit_hot_key(root):
    append_gbk(os.path.join(root, "user", "HotKey.ini"), "[HotKey]\r\nh76=CTRL+Q\r\n")


def keep_running(s):
    """Answers the exit question with Enter: its default button keeps the program."""
    s.focus(s.windows("^确认$")[0])
    s.key("Return")
    s.wait_gone("^确认$")


def ctrl_released_in_a_box(s):
    s.focus_main()
    s.click(REPORT_ROW)
    s.xdo("keydown", "ctrl")
    s.key("q")
    s.wait_window("^确认$", 10)
    s.focus(s.windows("^确认$")[0])
    s.xdo("keyup", "ctrl")
    keep_running(s)
    s.focus_main()
    s.type("q")
    wizard = wait_for(lambda: s.windows("智能键盘") or s.windows("^确认$"), 10)
    if s.windows("^确认$"):
        keep_running(s)
        raise Failure("Ctrl released in the exit question's box, then q: the question again (Ctrl still held)")
    if not wizard:
        raise Failure("Ctrl released in the exit question's box, then q: no keyboard wizard")
    s.key("Escape")
    s.wait_gone("智能键盘")
    print("Ctrl released in a box, then q: the wizard, no Ctrl+Q")


CASES = [dialog_over_the_contract_box, typed_as_the_dialog_comes_up, ctrl_released_in_a_box]


if __name__ == "__main__":
    sys.exit(main_with_cases(CASES, exit_hot_key, __doc__, "kivo-modal", layout=2))
