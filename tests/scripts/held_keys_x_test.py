#!/usr/bin/env python3
"""Held and tapped keys against the real program on a real X server.

Starts its own X server (Xvfb) on a free display, the quote-service double,
the simulated broker and kivon, logs in to quotes and to trading as a user
would (keys and clicks through xdotool), then holds keys down the way a
keyboard does, with the X server repeating them, or taps them with press and
release sent together (as xdotool key, a remote desktop or a macro keyboard
sends them), and counts the orders the simulated broker received:

  - Enter held on 买入 without 一键下单: the confirmation box stays up (the
    held key is no answer); a fresh Enter answers it: one order;
  - Enter pressed on 买入 and released on the main window under its box
    (Qt drops the release there): the first Enter in the box answers it;
  - ten orders by taps, each Enter on 买入 and the first Enter in its box,
    the keys back to 买入 by Enter from where the order left them: ten orders,
    no box waiting for a second Enter;
  - Enter held on 买入 with 一键下单: one order;
  - the digit 1 held in the keyboard order block: one order;
  - without 一键下单 again, ten orders by taps of 1 in the block, each
    answered by the first Enter in its box: after each box the keys are the
    block's again, ten orders.

  held_keys_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, EXPRESS_BOX, KEYBOARD_BOX, KEYBOARD_PRICE, NORMAL_CONTRACT,  # noqa: E402
                   NORMAL_PRICE, Failure, main, wait_for)

TAPS = 10


def more_money(s):
    """Funds for every order of the run, resting or filled."""
    s.broker_command("account %s balance=5000000" % ACCOUNT)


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
    s.expect_orders(start, TAPS, what)


def run(s):
    s.start_logged_in(lambda root: more_money(s))

    # Without 一键下单: Enter on 价格 moves to 买入, Enter held there asks
    # once, and the held key is no answer.
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.type(CONTRACT)
    s.set_price(NORMAL_PRICE)
    s.key("Return")
    before = s.orders()
    s.hold("Return")
    wait_for(lambda: s.windows("确认") or s.orders() != before, 10)
    time.sleep(1)
    if s.orders() != before:
        raise Failure("without 一键下单 the held Enter answered the confirmation box (%d orders)" %
                      (s.orders() - before))
    box = s.wait_window("确认", 10)
    s.expect_keyboard(box, "Enter held on 买入: the confirmation box")
    s.key("Return")
    s.wait_gone("确认")
    s.expect_orders(before, 1, "Enter held on 买入, confirmed")
    print("Enter held on 买入 without 一键下单: one confirmation, one order")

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
    s.expect_orders(before, 1, "Enter released under its box, a fresh Enter in it")
    print("Enter released under its box: the first Enter in the box answered it, one order")

    # Taps: after each order the keyboard is in 合约; Enter goes through
    # 开平, 数量, 报价 and 价格 to 买入.
    s.set_price(NORMAL_PRICE)
    s.key("Return")
    tapped_orders(s, "Return", ["Return"] * 5, "Enter tapped on 买入")
    print("%d taps of Enter on 买入, each box answered by its first Enter: %d orders" % (TAPS, TAPS))

    # With 一键下单.
    s.options(EXPRESS_BOX)
    s.set_price(NORMAL_PRICE)
    s.key("Return")
    before = s.orders()
    s.hold("Return")
    s.expect_orders(before, 1, "Enter held on 买入 with 一键下单")
    if s.windows("确认"):
        raise Failure("with 一键下单 a confirmation box came up")
    print("Enter held on 买入 with 一键下单: one order")

    # The keyboard block: Enter on 价格 moves into the block, 1 held there.
    s.options(KEYBOARD_BOX)
    s.set_price(KEYBOARD_PRICE)
    s.key("Return")
    before = s.orders()
    s.hold("1")
    s.expect_orders(before, 1, "1 held in the keyboard block")
    print("1 held in the keyboard block: one order")

    # Without 一键下单 each 1 asks; after the box the keys are the block's.
    s.options(EXPRESS_BOX)
    s.set_price(KEYBOARD_PRICE)
    s.key("Return")
    tapped_orders(s, "1", [], "1 tapped in the keyboard block")
    print("%d taps of 1 in the keyboard block, each box answered by its first Enter: %d orders" % (TAPS, TAPS))


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-heldkeys"))
