#!/usr/bin/env python3
"""Held keys against the real program on a real X server.

Starts its own X server (Xvfb) on a free display, the quote-service double,
the simulated broker and kivon, logs in to quotes and to trading as a user
would (keys and clicks through xdotool), then holds keys down the way a
keyboard does, with the X server repeating them, and counts the orders the
simulated broker received:

  - Enter held on 买入 without 一键下单: the confirmation box stays up (the
    held key is no answer); a fresh Enter answers it: one order;
  - Enter held on 买入 with 一键下单: one order;
  - the digit 1 held in the keyboard order block: one order.

  held_keys_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (CONTRACT, EXPRESS_BOX, KEYBOARD_BOX, KEYBOARD_PRICE, NORMAL_CONTRACT,  # noqa: E402
                   NORMAL_PRICE, Failure, main, wait_for)


def run(s):
    s.start_logged_in()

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
    s.focus(box)
    s.key("Return")
    s.wait_gone("确认")
    s.expect_orders(before, 1, "Enter held on 买入, confirmed")
    print("Enter held on 买入 without 一键下单: one confirmation, one order")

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


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-heldkeys"))
