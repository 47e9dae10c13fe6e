#!/usr/bin/env python3
"""The trading window by keyboard alone against the real program on a real X
server: after the trading login no click is made (but on the options'
dialog, and on an order panel's field once F12 has hidden the window and
shown it again); every order but the quick order panel's (whose 下单
asks nothing) asks its confirmation, answered by Enter in its box, which
has the keyboard as it shows, and is counted at the simulated broker with
what it carries.

  - standard layout: the login leaves the keyboard in the contract field
    (and F1 brings it back there); the order type box
    (报价) takes Down and Up, so a limit order goes out at the price typed
    (its first digit tapped while the X server stalls, as a loaded machine
    stalls it: typed once) and, with 3.市价 chosen by Down, a market order (price 0); the contract
    list opened with Alt+Down gives a group and one of its codes with Down
    and Enter, and the order goes out for that code; F2 gives the keyboard
    to the order list and Tab from there reaches 全部撤单, which cancels the
    resting order;
  - keyboard layout: the contract list's keys give the order of the
    block's 1 its code; Tab from 数量 reaches 报价, and Down there makes the
    next order a market order; the position and order lists with rows
    and none chosen, the 持仓 tab, the navigation tree, the quote report
    and the order filter's tab each show a mark while they have the keys;
    on the quick-deal bar F1 gives the keys to the contract field, F8
    opens the options and Ctrl+Q (退出, set in the user's files) does
    nothing, as in the panel;
  - quick order layout: F1, the fields by Enter and 下单 send the order; F2
    and Tab reach 全部撤单 again; 键盘下单 ticked in the options switches
    to the keyboard panel, which asks its figures for the contract the
    quick panel held, and 1 in its block orders it;
  - standard layout: 锁定 with the keyboard in the contract field: the
    function keys, Alt and a letter, Ctrl and a letter, Escape, Tab and
    the arrows pressed at the lock page leave the page above the trading
    window as it was (no chart, no full screen, no menu) and the keyboard
    in the password field; the trading password typed next goes into that
    field, no keyboard wizard opens, and Enter unlocks;
  - in each layout, F12 with the keyboard on the order panel (the
    standard panel's 买入, the keyboard block, the quick panel's 下单)
    hides the trading window, and a stock code typed at once and Enter go
    to the keyboard wizard over the page: no order, no question; F12 again
    shows the window, and its panel orders once;
  - in each layout, F12 twice with the keyboard on the order button (the
    standard panel's 买入, the quick panel's 下单, the keyboard block): the
    window comes back with the keyboard on that button, and the next key
    (Enter, or 1 in the block) orders at once; with the keyboard in the
    keyboard panel's 数量 it comes back there, and 5 typed next (the
    block's 买平今) orders nothing.

  trading_keys_x_test.py <folder of kivon, its libraries and the doubles> [layout ...]

With layout names (standard, keyboard, quick) only those run.

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (CONTRACT, KEYBOARD_BOX, KEYBOARD_PRICE, NORMAL_CONTRACT, NORMAL_PRICE, OPTIONS_NODE,  # noqa: E402
                   PASSWORD, PASSWORD_FIELD, QUICK_OPTIONS_NODE, SCREEN, Failure, append_gbk, main, wait_for)

# The standard and the keyboard panel's price fields, inside their frames
# around the points the other tests click.
NORMAL_PRICE_FIELD = (NORMAL_PRICE[0] - 20, NORMAL_PRICE[1] - 6, 60, 12)
KEYBOARD_PRICE_FIELD = (KEYBOARD_PRICE[0] - 20, KEYBOARD_PRICE[1] - 6, 60, 12)

# 锁定, the fourth button of the command strip at the window's right.
LOCK_BUTTON = (1589, 892)

# The page above the docked trading window, below the tool bar.
PAGE_ABOVE_TRADING = (0, 80, SCREEN[0], 600)

# The screen above the status bar, whose clock moves on by itself.
SCREEN_ABOVE_STATUS = (0, 0, SCREEN[0], SCREEN[1] - 30)

# The quick-deal bar's 卖开仓 by Tab from the keyboard panel's contract field.
BAR_SELL_OPEN_TABS = 22

# [Script] SimpleUI as the login page stores it.
SIMPLE_UI = {"standard": 1, "keyboard": 0, "quick": 2}


def confirmed(s, before, what, asked=True):
    """Answers the order's confirmation with Enter: the box comes up with
    the keyboard and nothing is sent before it is answered; then one order
    more at the broker, and no box of the program's after it (a refusal is
    told with the order it refused). With asked false (the quick order
    panel's 下单, which asks nothing) no box comes up."""
    if not wait_for(lambda: s.windows("^确认$") or s.orders() != before, 30):
        raise Failure("%s: neither an order nor a confirmation" % what)
    if asked:
        if not s.windows("^确认$"):
            raise Failure("%s: %d orders went out with no confirmation asked" % (what, s.orders() - before))
        s.expect_keyboard(s.windows("^确认$")[0], "%s: the box 确认" % what)
        if s.orders() != before:
            raise Failure("%s: an order went out before its confirmation was answered" % what)
        s.key("Return")
        s.wait_gone("^确认$")
    elif s.windows("^确认$"):
        raise Failure("%s: a confirmation was asked" % what)
    box = s.settled_or_box("^(错误|提示|警告|下单出错)$")
    if box:
        sent = s.order_fields()[len(s.order_fields()) - (s.orders() - before):]
        raise Failure("%s: the box %r came up after the order; the broker received %s" %
                      (what, s.x().name(int(box)), ", ".join("%s at %s" % (o["contract"], o["price"]) for o in sent)
                       or "no order"))
    s.expect_orders(before, 1, what)
    return s.order_fields()[-1]


def answer_box(s, title):
    """Enter in the box, which has the keyboard as it shows; the keyboard
    back in the main window once it went, as the program leaves it."""
    s.expect_keyboard(s.windows(title)[0], "the box %s" % title)
    s.key("Return")
    s.wait_gone(title)
    s.expect_keyboard(s.wait_window("^kivo$"), "the box %s answered" % title)
    s.settle()


def contract_typed(s, price_field=None):
    """The contract typed where the keyboard is; with a price field, the
    order panel's price filled in there for it from its quote."""
    shown = s.pixels(price_field) if price_field else None
    s.type(CONTRACT)
    s.settle()
    if price_field:
        s.wait_shown(price_field, shown, "the price of %s typed into the order panel" % CONTRACT)


def pick_from_the_list(s):
    """Alt+Down, Down, Enter, Down, Enter in the contract field: a group and
    its first code. The open list holds the pointer, so the keys go in a row
    and the program is waited for once the list has closed."""
    s.key("alt+Down", "Down", "Return", "Down", "Return")
    s.settle()


def low_price(s):
    """A buy price that rests: well under the market, on the tick."""
    return str(int(s.price()) - 1000)


def cancel_all_from_the_order_list(s):
    """F2, then Tab from the order list through 刷新 and 撤单 to 全部撤单."""
    cancels = s.request_codes().count("6022")
    s.keys_settled("F2")
    s.keys_settled("Tab", "Tab", "Tab")
    s.key("Return")  # may ask, and may tell how it went
    if s.settled_or_box("^确认$"):
        answer_box(s, "^确认$")
    if not wait_for(lambda: s.request_codes().count("6022") > cancels, 30):
        raise Failure("F2, Tab to 全部撤单 and Enter cancelled nothing")
    # The answer is handled once the program asks for the account after it.
    codes = s.request_codes()
    after = len(codes) - codes[::-1].index("6022")
    if not wait_for(lambda: any(code != "0" for code in s.request_codes()[after:]), 30):
        raise Failure("全部撤单: the program asked nothing after the cancel's answer")
    if s.settled_or_box("^提示$"):
        answer_box(s, "^提示$")
    print("F2, Tab, Tab, Tab, Enter: 全部撤单 cancelled the resting order")
    s.keys_settled("F1")


def locked_keys(s):
    """锁定 with the keyboard in the standard panel's contract field: the
    keys of every kind pressed at the lock page change nothing above the
    trading window and leave the keyboard in the page's password field; the
    password typed next is the lock page's (no wizard opens over the page
    with it), and Enter there unlocks."""
    s.keys_settled("F1")
    trading = s.pixels(PASSWORD_FIELD)
    s.click(LOCK_BUTTON)
    s.settle()
    locked = s.pixels(PASSWORD_FIELD)
    page = s.pixels(PAGE_ABOVE_TRADING)
    for key in ["F%d" % n for n in range(1, 13)] + ["alt+s", "ctrl+p", "Escape", "Tab", "Up", "Down"]:
        s.keys_settled(key)  # fails while a menu or a window of its own has the keyboard
        if s.pixels(PAGE_ABOVE_TRADING) != page:
            s.shot("locked-" + key)
            raise Failure("%s at the lock page changed the page above the trading window" % key)
    s.type(PASSWORD)
    s.settle()  # fails while a wizard has the keyboard
    if s.windows("智能键盘"):
        raise Failure("the password typed at the lock page opened the keyboard wizard")
    if s.pixels(PASSWORD_FIELD) == locked:
        raise Failure("the password typed at the lock page did not reach its password field")
    s.keys_settled("Return")
    if not wait_for(lambda: s.pixels(PASSWORD_FIELD) == trading, 20):
        raise Failure("Enter in the lock page's password field did not unlock")
    print("锁定, the password typed and Enter: no wizard, unlocked")


def standard(s):
    s.focus_main()
    locked_keys(s)
    # The limit order: F1 gives the contract field, the contract typed there
    # moves on to 数量.
    s.keys_settled("F1")
    contract_typed(s, NORMAL_PRICE_FIELD)
    price = low_price(s)
    s.keys_settled("Return", "Down", "Up", "Return", "ctrl+a")  # 报价: 3.市价 and back; 价格
    # Its first digit tapped while the X server stalls, as on a loaded
    # machine: typed once.
    s.tap_in_a_stall(price[0])
    s.type(price[1:])
    s.settle()
    before = s.orders()
    s.keys_settled("Return")  # 买入
    s.key("Return")  # pressed: its box has the keyboard
    sent = confirmed(s, before, "the limit order by keys")
    if (sent["contract"], int(sent["price"])) != (CONTRACT, int(price)):
        raise Failure("the limit order by keys went out as %s at %s" % (sent["contract"], sent["price"]))
    print("%s typed after the login, 报价 Down and Up, %s: a limit order at %s" % (CONTRACT, price, sent["price"]))

    # The market order: Down in 报价 turns the price off, Enter goes to 买入.
    s.keys_settled("F1", "Return", "Return", "Return", "Down", "Return")
    before = s.orders()
    s.key("Return")
    sent = confirmed(s, before, "the market order by keys")
    if sent["price"] != 0:
        raise Failure("3.市价 chosen by Down went out at %s, not as a market order" % sent["price"])
    print("报价 Down: 3.市价, the order went out at price 0")

    # The contract list: a group and its first code.
    s.keys_settled("F1")
    pick_from_the_list(s)  # the code chosen: 数量
    s.keys_settled("Return", "Up", "Return", "Return")  # 报价 1.限价, 价格 (its word), 买入
    before = s.orders()
    s.key("Return")
    sent = confirmed(s, before, "the order for the contract chosen from the list")
    if not sent["contract"]:
        raise Failure("the contract chosen from the list by keys reached no order")
    print("Alt+Down, Down, Enter, Down, Enter: the order went out for %s" % sent["contract"])

    cancel_all_from_the_order_list(s)
    hidden_standard(s)
    back_where_left(s, "the standard panel's 买入", standard_order_button, lambda: s.key("Return"))


def keyboard(s):
    s.focus_main()
    # The contract list's keys pick a code; Enter goes on to 查可开.
    s.keys_settled("F1")
    pick_from_the_list(s)
    s.keys_settled("Return", "Return", "Return")  # 数量, 价格 (its word), 查可开
    before = s.orders()
    s.key("1")
    sent = confirmed(s, before, "1 in the block for the contract chosen from the list")
    if not sent["contract"] or sent["price"] == 0:
        raise Failure("the keyboard panel's list order went out as %r at %s" % (sent["contract"], sent["price"]))
    print("F1, Alt+Down, Down, Enter, Down, Enter, Enter x3, 1: a limit order for %s" % sent["contract"])

    # Tab from 数量 to 报价, where Down chooses 3.市价.
    s.keys_settled("F1", "ctrl+a")
    contract_typed(s, KEYBOARD_PRICE_FIELD)
    s.keys_settled("Return", "Tab", "Down", "Return")  # 数量, 报价 3.市价, 查可开
    before = s.orders()
    s.key("1")
    sent = confirmed(s, before, "1 in the block after 3.市价 by Down")
    if (sent["contract"], sent["price"]) != (CONTRACT, 0):
        raise Failure("3.市价 chosen by Down in the keyboard panel went out as %s at %s" %
                      (sent["contract"], sent["price"]))
    print("Tab to 报价, Down, Enter, 1: a market order for %s" % CONTRACT)
    tab_marks(s)
    bar_keys(s)
    hidden_keyboard(s)
    back_where_left(s, "the keyboard block", keyboard_block, lambda: s.key("1"))
    field_back_where_left(s)


def marked(before, shown, after):
    """Whether the screen shown (a stop with the keys) differs from the
    screens of the stops before and after it somewhere: a mark of its own,
    not only the neighbours' marks going and coming."""
    a, b, c = (int.from_bytes(x, "little") for x in (shown, before, after))
    return (a ^ b) & (a ^ c) != 0


def tab_marks(s):
    """Shift+Tab back from the stop after the position list through the
    list (its rows there, none chosen), the 持仓 tab, the navigation tree
    and the quote report, and from the stop after the order list through
    the list to the order filter's tab: each of them shows a mark while it
    has the keys."""
    def walk(start, names):
        s.keys_settled(start, "Tab")
        screens = [s.pixels(SCREEN_ABOVE_STATUS)]
        for _ in range(len(names) + 1):
            s.keys_settled("shift+Tab")
            screens.append(s.pixels(SCREEN_ABOVE_STATUS))
        for i, name in enumerate(names, 1):
            if not marked(screens[i - 1], screens[i], screens[i + 1]):
                s.shot("no-mark")
                raise Failure("%s has the keys and shows no mark" % name)
    walk("F4", ["the position list", "the 持仓 tab", "the navigation tree", "the quote report"])
    walk("F2", ["the order list", "the order filter's tab"])
    print("the lists with their rows, the 持仓 tab, the tree, the quote report and the order filter's tab each show "
          "a mark with the keys")


def bar_keys(s):
    """The quick-deal bar is the trading window's keyboard: on its 卖开仓,
    reached by Tab from the contract field, 6 and Enter ask a 买平仓 (the
    control, answered 否); F1 there gives the keys to the contract field,
    so that 6 and Enter ask nothing; F8 opens the options; Ctrl+Q (退出,
    set in the user's files) does nothing there, as in the order panel."""
    def to_the_bar():
        s.keys_settled("F1")
        s.keys_settled(*["Tab"] * BAR_SELL_OPEN_TABS)

    before = s.orders()
    to_the_bar()
    s.keys_settled("6")
    s.key("Return")
    box = s.wait_window("^确认$", 15)
    s.expect_keyboard(box, "the order question of the bar's 买平仓")
    s.key("alt+n")
    s.wait_gone("^确认$")
    s.expect_keyboard(s.wait_window("^kivo$"), "the bar's order question answered 否")
    s.settle()
    print("the bar's 卖开仓, 6, Enter: 买平仓 asked, answered 否")
    to_the_bar()
    s.keys_settled("ctrl+q")
    if s.windows("^确认$"):
        raise Failure("Ctrl+Q on a bar button asked to quit: the bar gave the hot key away")
    # F1: 6 goes into the contract field, and Enter leaves it with a code
    # that is no contract, which the panel says.
    s.keys_settled("F1")
    s.key("6", "Return")
    wait_for(lambda: s.windows("^确认$") or s.windows("^提示$"), 15)
    if s.windows("^确认$") or s.orders() != before:
        raise Failure("F1 on the bar's 卖开仓 left the keys on the bar: 6 and Enter asked an order")
    if not s.windows("^提示$"):
        raise Failure("F1 on the bar's 卖开仓, 6 and Enter: the contract field said nothing of the code 6")
    answer_box(s, "^提示$")
    s.keys_settled("F1", "ctrl+a")
    contract_typed(s)
    s.keys_settled("F1", "ctrl+q")
    if s.windows("^确认$"):
        raise Failure("Ctrl+Q in the contract field asked to quit")
    to_the_bar()
    s.key("F8")
    options = s.wait_window("交易参数设置", 15)
    s.expect_keyboard(options, "the options opened by F8 on the bar")
    s.key("Escape")
    s.wait_gone("交易参数设置")
    s.expect_keyboard(s.wait_window("^kivo$"), "the options closed")
    s.settle()
    print("the bar: 6, Enter ask 买平仓; F1 there gives the keys to the contract field; F8 opens the options; "
          "Ctrl+Q does nothing; %d orders sent" % (s.orders() - before))


def switched_from_quick(s):
    """键盘下单 ticked in the options of the quick order layout: the keyboard
    panel asks its figures for the contract the quick panel held, and 1 in
    its block orders it."""
    asked = s.request_codes().count("6044")
    s.options(KEYBOARD_BOX, QUICK_OPTIONS_NODE)
    if not wait_for(lambda: s.request_codes().count("6044") > asked, 15):
        raise Failure("the keyboard panel after the switch asked no openable volume")
    s.keys_settled("F1", "Return", "Return", "Return")  # 数量, 价格 (its word), 查可开
    before = s.orders()
    s.key("1")
    sent = confirmed(s, before, "1 in the block after the switch from the quick order layout")
    if sent["contract"] != CONTRACT or sent["price"] == 0:
        raise Failure("1 after the switch went out as %r at %s" % (sent["contract"], sent["price"]))
    print("键盘下单 ticked in the quick order layout: the figures asked, 1 in the block ordered %s" % CONTRACT)


def quick(s):
    s.focus_main()
    s.keys_settled("F1")
    contract_typed(s)  # the quick order panel's price waits for the next quote
    price = low_price(s)
    s.quick_contract_taken()  # 买卖
    s.keys_settled("Return", "Return", "ctrl+a")  # 开平, 价格
    s.type(price)
    s.settle()
    s.keys_settled("Return", "Return")  # 数量, 下单
    before = s.orders()
    s.key("Return")
    sent = confirmed(s, before, "下单 by keys in the quick order layout", asked=False)
    if (sent["contract"], int(sent["price"])) != (CONTRACT, int(price)):
        raise Failure("the quick order went out as %s at %s" % (sent["contract"], sent["price"]))
    print("F1, %s, Enter through the fields, 下单: an order at %s" % (CONTRACT, sent["price"]))
    cancel_all_from_the_order_list(s)
    hidden_quick(s)
    back_where_left(s, "the quick order panel's 下单", quick_order_button, lambda: s.key("Return"), asked=False)
    switched_from_quick(s)


# ---- the trading window hidden by F12 with the keyboard in its panel ----

WIZARD = "智能键盘"


def navigation_probe(s):
    """A part of the navigation tree (its 参数设置), which shows only while
    the trading window does."""
    x, y = QUICK_OPTIONS_NODE if s.layout == SIMPLE_UI["quick"] else OPTIONS_NODE
    return (x - 50, y - 6, 100, 12)


def hidden_window_takes_no_key(s, what, to_the_panel, order_again):
    """F12 with the keyboard in the order panel hides the trading window;
    a stock code typed at once over the page and Enter go to the keyboard
    wizard there: no order, no question. Control: F12 shows the window as
    it was, and the keyboard given to its field (order_again) orders once."""
    to_the_panel()
    probe = navigation_probe(s)
    shown = s.pixels(probe)
    before = s.orders()
    # As a trader types: the code right after F12, without waiting for the
    # window to go.
    s.key("F12")
    s.type("600036")
    boxes = "^(确认|提示|下单出错)$"
    wait_for(lambda: s.windows(WIZARD) or s.windows(boxes) or s.orders() != before, 15)
    if not s.windows(WIZARD):
        raise Failure("%s: the code typed after F12 opened no keyboard wizard: %d orders, boxes %s" %
                      (what, s.orders() - before, s.windows(boxes)))
    wizard = s.windows(WIZARD)[0]
    s.expect_keyboard(wizard, "%s: the code typed after F12" % what)
    s.key("Return")
    s.wait_gone(WIZARD)
    s.expect_keyboard(s.wait_window("^kivo$"), "%s: the wizard's choice" % what)
    sent = s.settled_orders() - before
    if sent or s.windows(boxes):
        raise Failure("%s: the hidden trading window took the keys: %d orders, boxes %s" %
                      (what, sent, s.windows(boxes)))
    if s.pixels(probe) == shown:
        raise Failure("%s: F12 left the trading window shown" % what)
    s.shot("hidden-%s" % s.layout)
    s.key("F12")
    if not wait_for(lambda: s.pixels(probe) == shown, 20):
        raise Failure("%s: F12 again did not show the trading window as it was" % what)
    before = s.orders()
    order_again(before)
    print("%s: F12, 600036 and Enter went to the wizard, no order; F12 again and the panel ordered once" % what)


def f12_twice(s, what):
    """F12 hides the trading window and F12 shows it again."""
    probe = navigation_probe(s)
    shown = s.pixels(probe)
    s.keys_settled("F12")
    if s.pixels(probe) == shown:
        raise Failure("%s: F12 left the trading window shown" % what)
    s.key("F12")
    if not wait_for(lambda: s.pixels(probe) == shown, 20):
        raise Failure("%s: F12 again did not show the trading window" % what)
    s.settle()


def back_where_left(s, what, to_the_panel, order_key, asked=True):
    """F12 hides the window with the keyboard on the order button and F12
    shows it again: the keyboard is back on that button, whose key orders
    once. (Left on the page, the key would open a chart of the report's
    row, or the wizard.)"""
    to_the_panel(s)
    f12_twice(s, what)
    before = s.orders()
    order_key()
    confirmed(s, before, "%s after F12 twice" % what, asked)
    print("%s: F12 twice, and the key there ordered once" % what)


def field_back_where_left(s):
    """F12 twice with the keyboard in the keyboard panel's 数量: it is back
    there, and a 5 typed next goes on with the volume instead of pressing
    the block's 5 (买平今): no order, no question."""
    s.keys_settled("F1", "Return")  # 数量
    f12_twice(s, "the keyboard panel's 数量")
    before = s.orders()
    s.type("5")
    box = s.settled_or_box("^(确认|提示|下单出错)$")
    sent = s.settled_orders() - before if not box else 0
    if box or sent:
        raise Failure("the keyboard panel's 数量 after F12 twice: 5 went to the block: %d orders, box %s" %
                      (sent, box and s.x().name(int(box))))
    print("the keyboard panel's 数量: F12 twice, and 5 typed there ordered nothing")


def standard_order_button(s):
    """The standard panel's 买入 with the keyboard, reached by keys."""
    s.keys_settled("F1", "ctrl+a")
    contract_typed(s)  # 数量
    s.keys_settled("Return", "Return", "ctrl+a")  # 报价, 价格
    s.type(low_price(s))
    s.keys_settled("Return")  # 买入


def keyboard_block(s):
    """The keyboard block with the keyboard, as the trader gets there: F1,
    Enter, Enter (价格, or 报价 with 3.市价), Enter."""
    s.keys_settled("F1", "Return", "Return", "Return")  # 数量, 价格 or 报价, 查可开


def quick_order_button(s):
    """The quick order panel's 下单 with the keyboard, for the contract typed."""
    s.keys_settled("F1", "ctrl+a")
    contract_typed(s)
    s.quick_contract_taken()  # 买卖
    s.keys_settled("Return", "Return", "Return", "Return")  # 开平, 价格, 数量, 下单


def hidden_standard(s):
    """On the standard panel's 买入, reached by keys; shown again, the
    window's contract field is given the keyboard by a click, as a trader
    does."""
    def order_again(before):
        # The stock chosen in the wizard went to the panel: the contract
        # is typed again.
        s.click(NORMAL_CONTRACT)
        s.key("ctrl+a")
        contract_typed(s)  # 数量
        s.keys_settled("Return", "Return", "ctrl+a")  # 报价, 价格
        s.type(low_price(s))
        s.keys_settled("Return")  # 买入
        s.key("Return")
        confirmed(s, before, "the standard panel after F12 twice")

    hidden_window_takes_no_key(s, "the standard panel's 买入", lambda: standard_order_button(s), order_again)


def hidden_keyboard(s):
    """In the keyboard block, as the trader gets there: F1, Enter, Enter
    (价格, or 报价 with 3.市价), Enter. Shown again by F12, the block has
    the keyboard."""
    def order_again(before):
        # F12 gave the block the keyboard; F1 there goes to the contract,
        # which the stock chosen in the wizard took, and it is typed again.
        s.keys_settled("F1", "ctrl+a")
        contract_typed(s)
        s.keys_settled("F1", "Return", "Return", "Return")  # 数量, 价格 or 报价, 查可开
        s.key("1")
        confirmed(s, before, "1 in the keyboard block after F12 twice")

    hidden_window_takes_no_key(s, "the keyboard block", lambda: keyboard_block(s), order_again)


def hidden_quick(s):
    """On the quick order panel's 下单, which sends without a question;
    shown again, its contract field is given the keyboard by a click."""
    def to_the_panel():
        s.keys_settled("F1", "Return", "Return", "Return", "Return", "Return")  # 买卖 to 下单

    def order_again(before):
        s.quick_contract()
        s.settle()
        s.keys_settled("Return", "Return", "Return", "Return", "Return")  # 买卖 to 下单
        s.key("Return")
        confirmed(s, before, "下单 after F12 twice", asked=False)

    hidden_window_takes_no_key(s, "the quick order panel's 下单", to_the_panel, order_again)


def quit_hot_key(root):
    """Ctrl+Q for 退出, as a user sets it."""
    append_gbk(os.path.join(root, "user", "HotKey.ini"), "[HotKey]\r\nh76=CTRL+Q\r\n")


CASES = {"standard": standard, "keyboard": keyboard, "quick": quick}


def run(s):
    names = sys.argv[2:] or list(CASES)
    for i, name in enumerate(names):
        if i:
            s.reset(SIMPLE_UI[name])
        else:
            s.layout = SIMPLE_UI[name]
        s.start_logged_in(quit_hot_key)
        # Each order asks its confirmation, answered by Enter in its box.
        print("-- %s layout" % name)
        CASES[name](s)


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-tradingkeys"))
