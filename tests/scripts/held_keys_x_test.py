#!/usr/bin/env python3
"""Held and tapped keys against the real program on a real X server.

Starts its own X server (Xvfb) on a free display, the quote-service double,
the simulated broker and kivon, logs in to quotes and to trading as a user
would (keys and clicks through xdotool), then holds keys down the way a
keyboard does, with the X server repeating them, or taps them with press and
release sent together (as xdotool key, a remote desktop or a macro keyboard
sends them), and counts the orders the simulated broker received once the
program and the broker's request log have settled.

The holds that order are each made twice: as a person holds the key, and
with the program stopped (SIGSTOP) for most of it and then continued, as a
loaded machine starves it, so that the repeats of that time reach it all at
once:

  - Enter held on 买入 without 一键下单: the confirmation box stays up (the
    held key is no answer); a fresh Enter answers it: one order;
  - Enter pressed on 买入 and released on the main window under its box
    (Qt drops the release there): the first Enter in the box answers it;
  - ten orders by taps, each Enter on 买入 and the first Enter in its box,
    the keys back to 买入 by Enter from where the order left them: ten orders,
    no box waiting for a second Enter;
  - Enter held on 买入 with 一键下单: one order;
  - the keyboard layout (键盘下单): the digit 1 held in its block, with
    一键下单 one order, without it one box that the hold does not answer;
    then ten orders by taps of 1, each answered by the first Enter in its
    box: after each box the keys are the block's again, ten orders; Enter
    held on 条件单 opens its dialog, and the repeats press none of its
    buttons;
  - F12 held (also with the program stopped under it) hides the trading
    window once, which stays hidden through the repeats; two presses hide
    and show it;
  - the quick order layout: Enter held on 下单, which asks nothing: one
    order.

  held_keys_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, EXPRESS_BOX, KEYBOARD_BOX, KEYBOARD_PRICE, NORMAL_CONTRACT,  # noqa: E402
                   NORMAL_PRICE, OPTIONS_NODE, Failure, main, wait_for)

TAPS = 10


def more_money(s):
    """Funds for every order of the run, resting or filled."""
    s.broker_command("account %s balance=5000000" % ACCOUNT)


def expect_settled(s, before, count, what):
    """count orders more than before at the broker, once the program (which
    has the keyboard) and the broker's request log have settled."""
    sent = s.settled_orders() - before
    if sent != count:
        raise Failure("%s: the simulated broker received %d orders, not %d" % (what, sent, count))


def tapped_orders(s, order_key, back_keys, what):
    """TAPS orders, each by one tap of order_key and one Enter in its box,
    the keyboard brought back by back_keys (taps) after each."""
    start = s.orders()
    main = s.wait_window("^kivo$")
    for i in range(TAPS):
        before = s.orders()
        s.key(order_key)
        if not wait_for(lambda: s.windows("^确认$") or s.orders() != before, 10):
            raise Failure("%s, order %d: %s brought no confirmation box" % (what, i + 1, order_key))
        box = s.wait_window("^确认$", 1)
        s.expect_keyboard(box, "%s, order %d: the confirmation box" % (what, i + 1))
        s.key("Return")
        if not wait_for(lambda: not s.windows("^确认$"), 10):
            raise Failure("%s, order %d: the first Enter in the box was lost" % (what, i + 1))
        if not wait_for(lambda: s.orders() > before, 15):
            raise Failure("%s, order %d: the box was answered, no order reached the broker" % (what, i + 1))
        s.expect_keyboard(main, "%s, order %d: the box answered" % (what, i + 1))
        if back_keys:
            s.key(*back_keys)
    expect_settled(s, start, TAPS, what)


# A hold: the key down, 0.3 s, 1.5 s in which the X server starts
# repeating it (the program stopped through them, or not), 0.5 s, up.
STOPPED_SECONDS = 1.5


def hold(s, name, stopped):
    s.xdo("keydown", name)
    try:
        time.sleep(0.3)
        if stopped:
            os.kill(s.kivon.pid, signal.SIGSTOP)
        try:
            time.sleep(STOPPED_SECONDS)
        finally:
            if stopped:
                os.kill(s.kivon.pid, signal.SIGCONT)
        time.sleep(0.5)
    finally:
        s.xdo("keyup", name)


def how(stopped):
    return "the program stopped and continued under it" if stopped else "as a person holds it"


def handled_through(s, window, what):
    """Tab, then Shift+Tab, in the window that has the keyboard: each shows
    there only once the program has handled every key before it."""
    at = dict(line.split("=", 1) for line in s.xdo("getwindowgeometry", "--shell", window).split())
    rect = s.rect_in((0, 0, int(at["WIDTH"]), int(at["HEIGHT"])), window)
    for key in ("Tab", "shift+Tab"):
        shown = s.pixels(rect)
        s.key(key)
        s.wait_shown(rect, shown, "%s: %s in its window" % (what, key))


def held_asks(s, name, stopped, what):
    """Without 一键下单 the press asks once and the hold answers nothing:
    Tab in the box shows only once the program has handled every key before
    it, and the box is still up then with no order sent; a fresh Enter on
    是 answers it, and the broker has one order once all has settled."""
    what = "%s, %s" % (what, how(stopped))
    before = s.orders()
    hold(s, name, stopped)
    if not wait_for(lambda: s.windows("^确认$") or s.orders() != before, 30) or not s.windows("^确认$"):
        raise Failure("%s: no confirmation box is up, %d orders sent" % (what, s.orders() - before))
    box = s.windows("^确认$")[0]
    s.expect_keyboard(box, "%s: the confirmation box" % what)
    handled_through(s, box, what)
    if s.windows("^确认$") != [box] or s.orders() != before:
        raise Failure("%s: the held key answered the confirmation box (%d orders)" % (what, s.orders() - before))
    s.key("Return")
    s.wait_gone("^确认$")
    s.expect_keyboard(s.wait_window("^kivo$"), "%s: the box answered" % what)
    expect_settled(s, before, 1, "%s, then a fresh Enter in its box" % what)
    print("%s: one box, which the hold left up; one order" % what)


def held_sends_one(s, name, stopped, what):
    """The press sends its order with no box; the hold sends no other once
    the program and the broker have settled."""
    what = "%s, %s" % (what, how(stopped))
    before = s.orders()
    hold(s, name, stopped)
    wait_for(lambda: s.orders() > before or s.windows("^(确认|提示|下单出错)$"), 30)
    if s.windows("^(确认|提示|下单出错)$"):
        raise Failure("%s: a box came up (%d orders)" % (what, s.orders() - before))
    expect_settled(s, before, 1, what)
    print("%s: one order" % what)


# The navigation tree's 参数设置, which shows only while the trading window
# does (docked, not the quick order layout).
TRADING_WINDOW_PROBE = (OPTIONS_NODE[0] - 50, OPTIONS_NODE[1] - 6, 100, 12)


def held_trading_key(s):
    """F12 held, as a person holds it and with the program stopped under
    it: the trading window goes at the press and stays gone through the
    X server's repeats and after the release; it never shows in between.
    Control: each fresh press of F12 turns it the other way."""
    probe = TRADING_WINDOW_PROBE
    s.expect_keyboard(s.wait_window("^kivo$"), "F12 held: the main window")
    s.settle()
    shown = s.pixels(probe)
    for stopped in (False, True):
        what = "F12 held, %s" % how(stopped)
        flashed = False
        s.xdo("keydown", "F12")
        try:
            if not wait_for(lambda: s.pixels(probe) != shown, 15):
                raise Failure("%s: the press did not hide the trading window" % what)
            if stopped:
                os.kill(s.kivon.pid, signal.SIGSTOP)
                try:
                    time.sleep(STOPPED_SECONDS)
                finally:
                    os.kill(s.kivon.pid, signal.SIGCONT)
            # The X server repeats the key meanwhile; the window is watched
            # all the while.
            until = time.time() + STOPPED_SECONDS
            while time.time() < until:
                flashed = flashed or s.pixels(probe) == shown
                time.sleep(0.02)
        finally:
            s.xdo("keyup", "F12")
        s.settle()
        if flashed or s.pixels(probe) == shown:
            raise Failure("%s: the repeats showed the trading window again%s" %
                          (what, "" if s.pixels(probe) == shown else " for a while"))
        s.key("F12")
        if not wait_for(lambda: s.pixels(probe) == shown, 15):
            raise Failure("%s: a fresh F12 after it did not show the window again" % what)
        s.settle()
        print("%s: the window went once and stayed gone; a fresh F12 showed it" % what)
    # Two separate presses: hidden, then shown.
    for visible in (False, True):
        s.key("F12")
        if not wait_for(lambda: (s.pixels(probe) == shown) == visible, 15):
            raise Failure("two presses of F12: the window was not %s" % ("shown" if visible else "hidden"))
        s.settle()
    print("two presses of F12: hidden, then shown")


def run(s):
    s.key_repeat = True  # the keys held repeat, as a keyboard's do
    s.start_logged_in(lambda root: more_money(s))

    # Without 一键下单: Enter on 价格 moves to 买入, Enter held there asks
    # once, and the held key is no answer.
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.type(CONTRACT)
    for stopped in (False, True):
        s.set_price(NORMAL_PRICE)
        s.key("Return")
        held_asks(s, "Return", stopped, "Enter held on 买入 without 一键下单")

    # Enter pressed on 买入 and released while the desktop has given the
    # keyboard back to the main window under the box, where Qt drops the
    # release: the first Enter in the box answers it. The desktop's two
    # moves of the keyboard are played here with windowfocus.
    s.set_price(NORMAL_PRICE)
    s.key("Return")
    before = s.orders()
    s.xdo("keydown", "Return")
    box = s.wait_window("^确认$", 10)
    s.focus_main()
    s.xdo("keyup", "Return")
    s.focus(box)
    s.key("Return")
    if not wait_for(lambda: not s.windows("^确认$"), 10):
        raise Failure("Enter released under its box: the first Enter in the box was lost")
    s.expect_keyboard(s.wait_window("^kivo$"), "Enter released under its box: the box answered")
    expect_settled(s, before, 1, "Enter released under its box, a fresh Enter in it")
    print("Enter released under its box: the first Enter in the box answered it, one order")

    # Taps: after each order the keyboard is in 合约; Enter goes through
    # 开平, 数量, 报价 and 价格 to 买入.
    s.set_price(NORMAL_PRICE)
    s.key("Return")
    tapped_orders(s, "Return", ["Return"] * 5, "Enter tapped on 买入")
    print("%d taps of Enter on 买入, each box answered by its first Enter: %d orders" % (TAPS, TAPS))

    # With 一键下单.
    s.options(EXPRESS_BOX)
    for stopped in (False, True):
        s.set_price(NORMAL_PRICE)
        s.key("Return")
        held_sends_one(s, "Return", stopped, "Enter held on 买入 with 一键下单")

    # The keyboard layout: Enter on 价格 moves into the block, 1 held there.
    s.options(KEYBOARD_BOX)
    for stopped in (False, True):
        s.set_price(KEYBOARD_PRICE)
        s.key("Return")
        held_sends_one(s, "1", stopped, "1 held in the keyboard block with 一键下单")

    # Without 一键下单 each 1 asks; after the box the keys are the block's.
    s.options(EXPRESS_BOX)
    for stopped in (False, True):
        s.set_price(KEYBOARD_PRICE)
        s.key("Return")
        held_asks(s, "1", stopped, "1 held in the keyboard block without 一键下单")
    s.set_price(KEYBOARD_PRICE)
    s.key("Return")
    tapped_orders(s, "1", [], "1 tapped in the keyboard block")
    print("%d taps of 1 in the keyboard block, each box answered by its first Enter: %d orders" % (TAPS, TAPS))

    # Enter held on 条件单: the press opens its dialog, the repeats press
    # none of its buttons (its 确定 would refuse the empty condition price
    # with a box, or set a condition order up).
    what = "Enter held on 条件单"
    s.set_price(KEYBOARD_PRICE)
    s.key("Return", "Tab")  # 查可开, 条件单
    hold(s, "Return", False)
    dialog = s.wait_window("^条件单设置$", 30)
    s.expect_keyboard(dialog, "%s: its dialog" % what)
    handled_through(s, dialog, what)
    if s.windows("^提示$") or s.windows("^条件单设置$") != [dialog]:
        raise Failure("%s: the repeats pressed a button of its dialog" % what)
    s.key("Escape")
    s.wait_gone("^条件单设置$")
    s.expect_keyboard(s.wait_window("^kivo$"), "%s: its dialog cancelled" % what)
    print("%s: its dialog, which the repeats left as it was" % what)

    held_trading_key(s)

    # The quick order layout: the contract, Enter to the direction box, the
    # arrows on through 开平 and 价格 to 下单, which asks no confirmation.
    s.reset(2)
    s.start_logged_in(lambda root: more_money(s))
    for stopped in (False, True):
        s.quick_contract()
        s.quick_contract_taken()
        s.key("Right", "Right", "ctrl+a")
        s.type(s.price())
        s.key("Right", "Right")
        held_sends_one(s, "Return", stopped, "Enter held on 下单 in the quick order layout")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-heldkeys"))
