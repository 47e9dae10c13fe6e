#!/usr/bin/env python3
"""The quick order layout and the keyboard layout against the real program on
a real X server, keys only, counting what the simulated broker received:

  - quick order layout (SimpleUI=2): with yesterday's and today's positions
    held both ways, a buy and a sell with 2.平今 and with 3.平仓, chosen with
    the arrow keys in the panel's boxes and sent with 下单, reach the broker
    with the offset chosen (2 close today and 1 close on the wire), not as
    opens (0);
  - quick order layout with the panel's 一键下单 ticked: the contract box,
    disabled, takes no typing after a click on it;
  - keyboard layout (picked in the options): in the volume field, a digit
    typed after a pause longer than FocusInputOrder (3 s) sends nothing and
    stays the volume: the button block then orders that volume;
  - keyboard layout with 一键下单 ticked: a digit typed into the quick-deal
    bar's volume after such a pause, and an Enter after a pause on a quote
    report row or on a K-line chart, send nothing and ask nothing: the keys
    stay where the trader left them.

  quick_layout_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, EXPRESS_BOX, KEYBOARD_BOX, QUICK_CONTRACT, QUICK_PRICE_TEXT, Failure, main,  # noqa: E402
                   wait_for)

IDLE_PAUSE = 4.5  # longer than FocusInputOrder's 3 seconds
QUICK_ONE_CLICK = (797, 681)  # the quick order panel's 一键下单
BAR_CONTRACT = (46, 734)      # the quick-deal bar: 合约
BAR_VOLUME = (167, 734)       # the quick-deal bar: 数量
REPORT_ROW = (300, 180)       # a row of the page's quote report
CHART = (500, 300)            # inside the chart that replaces it
TRADING_WINDOW = (130, 670, 600, 30)  # the top of the trading window, over the order panel
# The text of the quick order panel's contract box.
QUICK_CONTRACT_TEXT = (QUICK_CONTRACT[0] - 30, QUICK_CONTRACT[1] - 6, 60, 12)


def changed_columns(before, after, width):
    """How many pixel columns differ: the caret's blink changes one or two,
    a character typed more."""
    step = len(before) // (width * (QUICK_CONTRACT_TEXT[3]))
    line = width * step
    return sum(1 for x in range(width)
               if any(before[r + x * step:r + (x + 1) * step] != after[r + x * step:r + (x + 1) * step]
                      for r in range(0, len(before), line)))


def quick_layout(s):
    s.start_x()
    s.lay_out()
    # Five lots each way from yesterday and five from today, whatever the
    # exchange's close rules ask for.
    s.broker_command("position %s %s long=5 short=5 price=%s" % (ACCOUNT, CONTRACT, s.price()))
    for direction in ("0", "1"):
        s.broker_command("order %s %s direction=%s offset=0 volume=5 traded=5" % (ACCOUNT, CONTRACT, direction))
    s.start_kivon()
    s.log_in()
    cases = [("0", "2", 0, 1), ("1", "2", 1, 1), ("0", "1", 0, 2), ("1", "1", 1, 2)]
    for direction, offset, direction_item, offset_item in cases:
        what = "quick panel %s.%s" % (("1.买入", "3.卖出")[direction_item], ("1.开仓", "2.平今", "3.平仓")[offset_item])
        s.quick_contract()
        s.key("Return")  # to the direction box
        # The price follows the contract's quote once it came.
        s.wait_field_text(QUICK_PRICE_TEXT, "the quick order panel's price for %s" % CONTRACT)
        s.settle()
        s.key("Up", *["Down"] * direction_item)
        s.key("Right")  # to the offset box
        s.key("Up", "Up", *["Down"] * offset_item)
        # The price, typed: it would follow the contract's next quote.
        s.key("Right", "ctrl+a")
        s.type(s.price())
        s.key("Right", "Right")  # volume, 下单
        before = s.orders()
        s.key("Return")
        s.expect_orders(before, 1, what)
        sent = s.order_fields()[-1]
        if (sent["contract"], sent["direction"], sent["offset"]) != (CONTRACT, direction, offset):
            raise Failure("%s: the broker received %s %s %s, not %s %s %s" %
                          (what, sent["contract"], sent["direction"], sent["offset"], CONTRACT, direction, offset))
        print("%s: sent with direction %s and offset %s" % (what, direction, offset))

    # The panel's 一键下单 disables the contract box: a key typed there after
    # a click on it changes nothing.
    s.focus_main()
    s.click(QUICK_ONE_CLICK)
    s.click(QUICK_CONTRACT)
    s.settle()
    shown = s.pixels(QUICK_CONTRACT_TEXT)
    s.type("1")
    s.settle()
    if changed_columns(shown, s.pixels(QUICK_CONTRACT_TEXT), QUICK_CONTRACT_TEXT[2]) > 3:
        raise Failure("with 一键下单 ticked a key typed into the contract box changed it")
    print("一键下单: the contract box took no typing")


def keyboard_pause(s):
    s.start_x()
    s.lay_out()
    s.start_kivon()
    s.log_in()
    s.options(KEYBOARD_BOX)  # the keyboard layout, as the trader picks it
    # F12 twice puts the focus on the block, "+" in the contract field:
    # the trading window hidden, then shown again.
    s.focus_main()
    s.settle()
    shown = s.pixels(TRADING_WINDOW)
    s.key("F12")
    s.wait_shown(TRADING_WINDOW, shown, "F12: the trading window hidden")
    s.key("F12")
    if not wait_for(lambda: s.pixels(TRADING_WINDOW) == shown, 30):
        raise Failure("F12 again: the trading window did not show again")
    s.key("plus")
    s.key("ctrl+a")
    s.type(CONTRACT)
    s.key("Return")  # to the volume
    before = s.orders()
    pause(s)
    s.type("5")
    nothing_asked_or_sent(s, before, "a digit typed in the volume field")
    print("a digit typed in the volume after %.1f s: no order" % IDLE_PAUSE)
    # The block orders once it is reached by the keys, with the digit as the
    # volume.
    s.key("Return", "Return")  # price, 查可开
    s.key("1")
    # Without 一键下单 the block asks.
    box = s.wait_window("确认", 30)
    s.expect_keyboard(box, "1 in the block: its confirmation")
    s.key("Return")
    s.wait_gone("确认")
    s.expect_orders(before, 1, "买开仓 from the block")
    volume = s.order_fields()[-1]["volume"]
    if volume != "5":
        raise Failure("the digit typed after the pause did not stay the volume: the order went out with %s" % volume)
    print("then 1 in the block: one order with volume %s" % volume)


def pause(s):
    """The trader's pause, counted from when the program has taken every key
    before it: it sees no key for IDLE_PAUSE seconds."""
    s.settle()
    time.sleep(IDLE_PAUSE)


def nothing_asked_or_sent(s, before, what):
    """Once the program has handled the key (the main window keeps the
    keyboard, so no box took it) and the broker's request log has settled:
    no order, no box."""
    if s.focused() != s.wait_window("^kivo$") or s.windows("确认"):
        raise Failure("%s after a pause asked to send an order" % what)
    if s.settled_orders() != before or s.windows("确认"):
        raise Failure("%s after a pause sent an order or asked to" % what)
    print("%s after %.1f s: no order" % (what, IDLE_PAUSE))


def elsewhere_pause(s):
    """Runs after keyboard_pause, in its session."""
    s.options(EXPRESS_BOX)
    s.focus_main()
    s.click(BAR_CONTRACT)
    s.key("ctrl+a")
    s.type(CONTRACT)
    s.key("Return")  # to the bar's volume
    s.click(BAR_VOLUME)
    s.key("ctrl+a")
    before = s.orders()
    s.type("2")
    pause(s)
    s.type("1")
    nothing_asked_or_sent(s, before, "a digit typed in the quick-deal bar's volume")
    # Enter on a report row opens its chart; F5 there the K-line.
    s.click(REPORT_ROW)
    pause(s)
    s.key("Return")
    nothing_asked_or_sent(s, before, "Enter on a quote report row")
    s.keys_settled("F5")
    s.click(CHART)
    pause(s)
    s.key("Return")
    nothing_asked_or_sent(s, before, "Enter on a K-line chart")


def run(s):
    quick_layout(s)
    s.reset(layout=1)
    keyboard_pause(s)
    elsewhere_pause(s)


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-quicklayout", layout=2))
