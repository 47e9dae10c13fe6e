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
    the price that was sent, the tick included;
  - a price of 0 typed into 价格 and ordered, in the standard panel, in the
    keyboard panel's block (键盘下单 ticked) and in the quick order panel,
    with and without 一键下单: the box 下单出错 and no order at the broker;
    Enter closes it and the keyboard is back in 价格, where the price
    typed then goes out as one order at that price;
  - the quick order panel's price typed in two parts with a price line
    pushed between them: the order carries the price typed, not a quote's
    with the rest typed onto it;
  - the quick order panel's price typed, 下单 pressed by the mouse and held
    while a price line moves the quote, then released: one order at the
    price typed (the control: the same click with no quote under it);
  - the quick order panel's 价格 clicked into and selected by Ctrl+A, or
    reached by Enter and selected by Ctrl+A or by End then Shift+Home, a
    price line pushed and shown while it stays selected, a price typed
    over it, then 下单 clicked or reached by Enter: one order at the price
    typed, not the quote's price with it typed behind;
  - the quick order panel's 价格, reached by Enter and let go of its
    selection by End, double-clicked, for a contract priced in whole points
    and for one priced in hundredths (au2406, its price "514.56" a double
    click selects whole, not only its "56"), a price line pushed, a price
    typed over it, 下单 by Enter through 数量: one order at the price typed;
    the double click is never dropped (no bell).

  order_prices_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI
(the CI variable set), where scripts/setup.sh installs them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, EXPRESS_BOX, KEYBOARD_BOX, NORMAL_CONTRACT, NORMAL_PRICE,  # noqa: E402
                   QUICK_OPTIONS_NODE, Bells, Failure, append_gbk, main, wait_for)

BUY_BUTTON = (230, 932)                   # standard panel: 买入
BUY_PRICE_LINE = (202, 905, 58, 14)       # its price line (x, y, width, height)
ASIDE = (800, 300)                        # the pointer away from the panel
# The quick order layout's position list: the 浮动盈亏 column of its first
# rows, which follows each quote of a contract held.
QUOTE_SHOWN = (434, 804, 80, 40)
QUICK_ORDER = (609, 682)                  # the quick order panel's 下单
QUICK_ORDER_FACE = (590, 673, 38, 18)     # inside it
QUICK_PRICE = (440, 681)                  # the quick order panel's 价格
DECIMAL_CONTRACT = "au2406"               # priced in hundredths, a tick of 0.02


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

    # The price 买入 shows, then the one it sends (the market moves only by
    # the test's own price lines: none comes in between).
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
    if price_line(s) != shown:
        raise Failure("买入's price line changed under its press, no price line pushed")
    s.shot("pressed")

    s.set_price(NORMAL_PRICE, "%.2f" % price)
    s.shot("sent-price-typed")
    if price_line(s) != shown:
        raise Failure("买入 showed another price than the %.2f it sent" % price)
    print("买入 showed the price it sent: one buy at %.2f (typed %s before the OK)" % (price, typed))

    typed_zeros(s)


def typed_zeros(s):
    """A typed 0 in each layout's price field, 一键下单 (ticked above) on
    and then off in the standard panel, off and then on in the keyboard
    panel (键盘下单 ticked) and in the quick order layout's own session."""
    typed_zero(s, "standard panel with 一键下单", standard_order)
    s.options(EXPRESS_BOX)
    typed_zero(s, "standard panel", standard_order)
    s.options(KEYBOARD_BOX)
    typed_zero(s, "keyboard block", keyboard_order)
    s.options(EXPRESS_BOX)
    typed_zero(s, "keyboard block with 一键下单", keyboard_order)
    s.reset(layout=2)
    # Two lots held, whose profit shows each quote of the contract.
    s.start_logged_in(lambda root: s.broker_command("position %s %s long=2 short=0 price=%s" %
                                                    (ACCOUNT, CONTRACT, s.price())))
    typed_zero(s, "quick order panel", quick_order)
    s.options(EXPRESS_BOX, QUICK_OPTIONS_NODE)
    typed_zero(s, "quick order panel with 一键下单", quick_order)
    price_typed_between_quotes(s)
    for quote in (False, True):
        price_typed_then_held(s, quote)
    for how in ("mouse", "ctrl+a", "end, shift+home"):
        selected_under_quote(s, how)
    for code in (CONTRACT, DECIMAL_CONTRACT):
        double_clicked_under_quote(s, code)


def box_answered(s, title, what):
    """The box has the keyboard; Enter closes it and the keyboard is back
    in the main window."""
    main_window = s.wait_window("^kivo$")
    s.expect_keyboard(s.windows(title)[0], "%s: the box %s" % (what, title))
    s.key("Return")
    s.wait_gone(title)
    s.expect_keyboard(main_window, "%s: the box %s answered" % (what, title))
    s.settle()


def standard_order(s, price):
    """价格 typed over by the keys (the contract in 合约 first), then 买入."""
    s.focus_main()
    s.keys_settled("F1", "ctrl+a")
    s.type(CONTRACT)
    s.settle()
    s.keys_settled("Return", "Return", "ctrl+a")  # the code typed moved on to 数量: 报价, 价格
    s.type(price)
    s.settle()
    s.key("Return")  # to 买入
    s.settle()
    s.key("Return")  # pressed


def keyboard_order(s, price):
    """The keyboard panel: 合约, 数量, 价格 typed over, Enter to 查可开, 1 in the block."""
    s.focus_main()
    s.keys_settled("F1", "ctrl+a")
    s.type(CONTRACT)
    s.settle()
    s.keys_settled("Return", "Return", "ctrl+a")  # 数量, 价格
    s.type(price)
    s.settle()
    s.keys_settled("Return")  # 查可开
    s.key("1")


def quick_price(s, price):
    """The quick order panel: 合约 typed, through 买卖 and 开平 to 价格 typed over."""
    s.focus_main()
    s.keys_settled("F1", "ctrl+a")
    s.type(CONTRACT)
    s.settle()
    s.keys_settled("Return", "Return", "Return", "ctrl+a")  # 买卖, 开平, 价格
    s.type(price)
    s.settle()


def quick_order(s, price):
    """The quick order panel: 合约, through 买卖 and 开平 to 价格 typed over, 数量, 下单."""
    quick_price(s, price)
    s.keys_settled("Return", "Return")  # 数量, 下单
    s.key("Return")


def refused(s, before, what):
    """The order refused for its price: 下单出错 up, nothing at the broker."""
    if not wait_for(lambda: s.windows("下单出错") or s.windows("确认") or s.orders() != before, 30):
        raise Failure("%s: the order neither went nor was refused" % what)
    if not s.windows("下单出错"):
        raise Failure("%s: a typed 0 was not refused (%s)" %
                      (what, "a confirmation asked" if s.windows("确认") else "an order sent"))
    box_answered(s, "下单出错", what)
    if s.settled_orders() != before:
        raise Failure("%s: a typed 0 sent an order" % what)


def typed_zero(s, what, order):
    """0 typed into the panel's price and ordered: refused, no order; the
    keyboard is then in the price field: a price typed over the 0 there
    goes out as one order at that price."""
    before = s.settled_orders()
    order(s, "0")
    refused(s, before, what)
    print("%s: 0 typed and ordered: 下单出错, no order" % what)
    price = s.price()
    s.key("ctrl+a")
    s.type(price)
    s.settle()
    if what.startswith("keyboard"):
        s.keys_settled("Return")
        s.key("1")
    elif what.startswith("quick"):
        s.keys_settled("Return", "Return")
        s.key("Return")
    else:
        s.keys_settled("Return")
        s.key("Return")
    # Without 一键下单 the standard and keyboard panels' order asks first;
    # with it none does, nor does the quick order panel's 下单.
    asks = "一键下单" not in what and not what.startswith("quick")
    if not wait_for(lambda: s.windows("^确认$") or s.orders() != before, 30):
        raise Failure("%s: the price typed after the refusal neither went nor asked" % what)
    if not asks and s.windows("^确认$"):
        raise Failure("%s: the order asked its confirmation" % what)
    if asks:
        if not s.windows("^确认$"):
            raise Failure("%s: without 一键下单 the order went out unasked" % what)
        box_answered(s, "^确认$", what)
    s.expect_orders(before, 1, "%s: the price typed after the refusal" % what)
    sent = s.order_fields()[-1]
    if (sent["contract"], sent["price"]) != (CONTRACT, float(price)):
        raise Failure("%s: after the refusal the order went out as %s at %s, not %s at %s" %
                      (what, sent["contract"], sent["price"], CONTRACT, price))
    print("%s: the keyboard back in 价格, %s typed there: one order at %s" % (what, price, sent["price"]))


def price_typed_between_quotes(s):
    """The quick order panel's price typed in two parts, a price line pushed
    and shown between them: one order at the typed price."""
    price = s.price()
    quick_price(s, price[:3])
    shown = s.pixels(QUOTE_SHOWN)
    moved = int(price) + 30
    s.broker_command("price %s %d" % (CONTRACT, moved))
    s.wait_shown(QUOTE_SHOWN, shown, "the price line %d" % moved)
    s.settle()
    s.type(price[3:])
    s.settle()
    before = s.orders()
    s.keys_settled("Return", "Return")  # 数量, 下单
    s.key("Return")
    s.expect_orders(before, 1, "下单 after the price typed around a quote")
    sent = s.order_fields()[-1]
    if sent["price"] != float(price):
        raise Failure("the price typed as %s, a quote of %d between its parts, went out as %s" %
                      (price, moved, sent["price"]))
    print("%s typed around a quote of %d: one order at %s" % (price, moved, sent["price"]))


def price_typed_then_held(s, quote):
    """The quick order panel's price typed, 下单 pressed by the mouse and held
    (the keyboard leaves 价格), a price line pushed and shown meanwhile when
    quote is set, then released: one order at the price typed."""
    what = "下单 held%s" % (" while a quote came" if quote else "")
    price = s.price()
    typed = str(int(price) - 20)
    quick_price(s, typed)
    before = s.orders()
    # The button lit under the pointer, then pressed: the program has the
    # press, and the keyboard has left 价格.
    face = s.pixels(QUICK_ORDER_FACE)
    s.xdo("mousemove", "--sync", *QUICK_ORDER)
    s.wait_shown(QUICK_ORDER_FACE, face, "%s: 下单 under the pointer" % what)
    face = s.pixels(QUICK_ORDER_FACE)
    s.xdo("mousedown", "1")
    s.wait_shown(QUICK_ORDER_FACE, face, "%s: 下单 pressed" % what)
    if quote:
        shown = s.pixels(QUOTE_SHOWN)
        moved = int(price) + 40
        s.broker_command("price %s %d" % (CONTRACT, moved))
        s.wait_shown(QUOTE_SHOWN, shown, "%s: the price line %d" % (what, moved))
    s.shot("held" + ("-quote" if quote else ""))
    if s.orders() != before:
        raise Failure("%s: an order went out before the button was released" % what)
    s.xdo("mouseup", "1")
    s.expect_orders(before, 1, what)
    sent = s.order_fields()[-1]
    if sent["price"] != float(typed):
        raise Failure("%s: %s typed went out as %s" % (what, typed, sent["price"]))
    print("%s: %s typed, one order at %s" % (what, typed, sent["price"]))


def selected_under_quote(s, how):
    """The quick order panel's 价格 with the keyboard and its text selected
    (clicked into and Ctrl+A; or reached by Enter from 合约 and selected by
    Ctrl+A or by End then Shift+Home), a price line pushed and shown while
    it stays so, a price typed over it, then 下单 clicked (the mouse's way)
    or reached by Enter through 数量: one order at the price typed."""
    what = "价格 selected by %s under a quote" % how
    price = s.price()
    typed = str(int(price) - 10)
    s.focus_main()
    if how == "mouse":
        s.settle()
        s.click(QUICK_PRICE)
        s.key("ctrl+a")
    else:
        s.keys_settled("F1", "ctrl+a")
        s.type(CONTRACT)
        s.settle()
        s.keys_settled("Return", "Return", "Return")  # 买卖, 开平, 价格
        if how == "ctrl+a":
            s.key("ctrl+a")
        else:
            s.key("End", "shift+Home")
    s.settle()
    shown = s.pixels(QUOTE_SHOWN)
    moved = int(price) + 30
    s.broker_command("price %s %d" % (CONTRACT, moved))
    s.wait_shown(QUOTE_SHOWN, shown, "%s: the price line %d" % (what, moved))
    s.settle()
    s.type(typed)
    s.settle()
    s.shot("selected-" + how.replace(", ", "-").replace("+", ""))
    before = s.orders()
    if how == "mouse":
        s.click(QUICK_ORDER)
    else:
        s.keys_settled("Return", "Return")  # 数量, 下单
        s.key("Return")
    s.expect_orders(before, 1, what)
    sent = s.order_fields()[-1]
    if sent["price"] != float(typed):
        raise Failure("%s: %s typed over the selection went out as %s" % (what, typed, sent["price"]))
    print("%s: %s typed, one order at %s" % (what, typed, sent["price"]))


def last_price(s, code):
    """The last price the simulated broker was given for the contract."""
    last = None
    with open(s.commands, encoding="utf-8", errors="replace") as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[0] == "price" and words[1] == code:
                last = float(words[2])
    if last is None:
        raise Failure("no price for %s in %s" % (code, s.commands))
    return last


def double_clicked_under_quote(s, code):
    """The quick order panel's 价格 for the contract, reached by Enter from
    合约 and End there (Enter's selection of the field let go), then
    double-clicked: the whole price selected (a decimal one with its
    decimals) by the double click alone, a price line pushed, a price typed
    over it, then 下单 by Enter through 数量: one order at the price typed.
    Nothing stalls the program: a bell, a press dropped, fails."""
    what = "价格 of %s double-clicked under a quote" % code
    price = last_price(s, code)
    decimal = code != CONTRACT
    typed = "%.2f" % (price - 1.04) if decimal else str(int(price) - 10)
    s.focus_main()
    s.keys_settled("F1", "ctrl+a")
    s.type(code)
    s.settle()
    s.keys_settled("Return", "Return", "Return", "End")  # 买卖, 开平, 价格, its end
    s.xdo("mousemove", "--sync", *QUICK_PRICE)
    bells = Bells(s.display)
    try:
        s.xdo("click", "--repeat", "2", "--delay", "60", "1")
        s.settle()
        if bells.count():
            raise Failure("%s: the program dropped the double click with the bell" % what)
    finally:
        bells.close()
    moved = price + (0.4 if decimal else 30)
    s.broker_command("price %s %s" % (code, ("%.2f" % moved) if decimal else "%d" % moved))
    s.settle()
    s.type(typed)
    s.settle()
    s.shot("double-clicked-" + code)
    before = s.orders()
    s.keys_settled("Return", "Return")  # 数量, 下单
    s.key("Return")
    s.expect_orders(before, 1, what)
    sent = s.order_fields()[-1]
    if (sent["contract"], sent["price"]) != (code, float(typed)):
        raise Failure("%s: %s typed over the double-clicked price went out as %s at %s" %
                      (what, typed, sent["contract"], sent["price"]))
    print("%s: %s typed, one order at %s" % (what, typed, sent["price"]))


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-orderprices"))
