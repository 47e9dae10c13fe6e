#!/usr/bin/env python3
"""The order buttons' prices against the real program on a real X server.

Starts its own X server (Xvfb), the quote-service double, the simulated
broker and kivon, the account set to adjust a price word's order by one
tick (交易参数设置: 使用“对手价、挂单价、最新价”下单时，调整 1 价位发出委托), logs
in to quotes and to trading as a user would (keys and clicks through
xdotool), then:

  - types a price far below the market into 价格 of the standard panel (买入
    shows it), ticks 一键下单 in the options and confirms: 价格 holds the
    default word again, and 买入 no longer shows the typed price the moment
    the dialog is gone;
  - presses 买入: exactly one order reaches the simulated broker, a buy of
    the contract not at the typed price;
  - types the price the broker received into 价格: 买入 shows it exactly as
    it showed the word's price before it was pressed, so the button showed
    the price that was sent, the tick included.

  order_prices_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, EXPRESS_BOX, NORMAL_CONTRACT, NORMAL_PRICE, Failure, append_gbk,  # noqa: E402
                   main)

BUY_BUTTON = (230, 932)                   # standard panel: 买入
BUY_PRICE_LINE = (202, 905, 58, 14)       # its price line (x, y, width, height)
ASIDE = (800, 300)                        # the pointer away from the panel
PRESSES = 3                               # a market that moves under a press gets another


def adjust_one_tick(root):
    folder = os.path.join(root, "user", ACCOUNT)
    os.makedirs(folder, exist_ok=True)
    append_gbk(os.path.join(folder, "Consign.ini"), "[Script]\r\nAutoAdjustPrice=1\r\n")


def price_line(s):
    """买入's price line with the keyboard in 合约 and the pointer away: a
    focused or hot button draws over it."""
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.xdo("mousemove", "--sync", *ASIDE)
    s.settle()
    return s.pixels(BUY_PRICE_LINE)


def run(s):
    s.start_logged_in(adjust_one_tick)

    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.type(CONTRACT)
    typed = str(int(s.price()) - 500)
    s.set_price(NORMAL_PRICE, typed)
    shown_typed = price_line(s)
    s.shot("typed")

    s.options(EXPRESS_BOX)
    s.shot("confirmed")
    if price_line(s) == shown_typed:
        raise Failure("after the options' OK 买入 still shows the typed price %s" % typed)
    print("the options' OK: 买入 shows the default word's price at once")

    # The price 买入 shows, then the one it sends; the word's price is
    # shown again after each press, so a quote that moved the market in
    # between is told from a button that shows another price.
    for press in range(PRESSES):
        shown = price_line(s)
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
        if price_line(s) == shown:
            break
        print("the market moved under press %d; again" % (press + 1))
    else:
        raise Failure("the market moved under each of %d presses" % PRESSES)
    s.shot("pressed")

    s.set_price(NORMAL_PRICE, "%.2f" % price)
    s.shot("sent-price-typed")
    if price_line(s) != shown:
        raise Failure("买入 showed another price than the %.2f it sent" % price)
    print("买入 showed the price it sent: one buy at %.2f (typed %s before the OK)" % (price, typed))


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-orderprices"))
