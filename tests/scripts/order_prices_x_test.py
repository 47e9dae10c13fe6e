#!/usr/bin/env python3
"""The order buttons' prices against the real program on a real X server.

Starts its own X server (Xvfb), the quote-service double, the simulated
broker and kivon, logs in to quotes and to trading as a user would (keys and
clicks through xdotool), then:

  - types a price far below the market into 价格 of the standard panel (买入
    shows it), ticks 一键下单 in the options and confirms: 价格 holds the
    default word again, and 买入 no longer shows the typed price the moment
    the dialog is gone;
  - presses 买入: exactly one order reaches the simulated broker, a buy of
    the contract not at the typed price but at the price 买入 shows.

  order_prices_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import CONTRACT, EXPRESS_BOX, NORMAL_CONTRACT, NORMAL_PRICE, Failure, main  # noqa: E402

BUY_BUTTON = (230, 932)                   # standard panel: 买入
BUY_PRICE_LINE = (202, 905, 58, 14)       # its price line (x, y, width, height)


def run(s):
    s.start_logged_in()

    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.type(CONTRACT)
    typed = str(int(s.price()) - 500)
    s.set_price(NORMAL_PRICE, typed)
    time.sleep(0.5)
    s.shot("typed")
    shown_typed = s.pixels(BUY_PRICE_LINE)

    s.options(EXPRESS_BOX)
    shown_after = s.pixels(BUY_PRICE_LINE)
    s.shot("confirmed")
    if shown_after == shown_typed:
        raise Failure("after the options' OK 买入 still shows the typed price %s" % typed)
    print("the options' OK: 买入 shows the default word's price at once")

    before = s.orders()
    s.focus_main()
    s.click(BUY_BUTTON)
    s.expect_orders(before, 1, "买入 after the options' OK")
    if s.windows("确认"):
        raise Failure("with 一键下单 a confirmation box came up")
    contract, direction, price = s.order_requests()[-1]
    if contract.lower() != CONTRACT or direction != "0":
        raise Failure("the order is %s %s, not a buy of %s" % (contract, direction, CONTRACT))
    if abs(price - float(typed)) < 0.001:
        raise Failure("买入 sent the typed price %s the options' OK replaced" % typed)
    print("买入 after the options' OK: one buy at %s (typed %s)" % (price, typed))


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-orderprices"))
