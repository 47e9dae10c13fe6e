#!/usr/bin/env python3
"""Doubts found while trading, each decided by keys alone, against the real
program on a real X server, in the standard layout:

  - copper held long from the day before, three 1-lot stops at one price
    (the stop file): the login's check list is confirmed with Enter;
  - the market goes through the stops while the broker loses the answers
    of the three closes it takes (its `lose` lines), and a close of the
    same shape goes in beside them (its `order` line): the order list asked
    once the calls' seconds have passed cannot tell the calls' orders
    apart, and the check list comes up with three doubts, the keyboard on
    the first one's row; nothing more is sent meanwhile;
  - 关闭 clicked and answered 否 by keys gives the keyboard back to the
    list, not to the button;
  - each doubt by keys: the menu key or Shift+F10 opens its row's menu,
    the arrows and Enter choose 认定委托…为此单 (no order), 删除 (its
    question, whose default is 否, answered 是 by its letter Y: no order)
    and 另发此单 (one order); the keyboard stays with the program after
    each choice.

The orders are counted at the simulated broker's request log.

  doubt_keys_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import ACCOUNT, CONTRACT, Failure, main, wait_for  # noqa: E402

# Where the trading window's lower area shows the login's check list's
# heading on a 1600x1000 screen; where the doubts' list, beside the order
# panel, shows its first rows and the text of its button 全部删除 (the run's
# page that the stops' closes bring up is blank there).
CHECK_NOTE = (12, 768, 400, 14)
ROWS = (440, 806, 400, 60)
THIRD_ROW = (440, 836, 400, 12)
LIST_BUTTON = (1522, 821, 38, 10)
CLOSE_BUTTON = (1586, 776)  # 关闭, on the trading window's command strip
STOPS = 3
STOP_DISTANCE = 200
HELD = 10
ORDER_LIST = "6019"


def written(pixels):
    """Some text in the screen's bytes: a pixel darker than the page."""
    return any(b < 0x80 for i, b in enumerate(pixels) if i % 4 != 3)


def stop_file(stop):
    """The stop file of a position: its magic and a 1-lot record per stop."""
    record = struct.pack("<IIiIddddiI", 0, 0, 1, 0, float(stop), 0.0, 0.0, 0.0, 0, 0)
    return b"kvstop2\0" + record * STOPS


def prepare(s):
    """Lots held long from the day before, with the stops below the price."""
    price = int(s.price())
    s.broker_command("position %s %s long=%d short=0 price=%d" % (ACCOUNT, CONTRACT, HELD, price))
    folder = os.path.join(s.root, "user", ACCOUNT, "stoporder")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, CONTRACT + "21.sto"), "wb") as f:
        f.write(stop_file(price - STOP_DISTANCE))
    return price - STOP_DISTANCE


def menu_window(s, before, what):
    """The program's new top-level window: the row's menu. The key is
    pressed once: a slow machine may take long to show the menu (the wait
    stretches with the time the processes waited for a processor), but a
    key that opened none is a failure."""
    main_window = s.wait_window("^kivo$")
    menu = wait_for(lambda: [w for w in s.windows("") if w not in before and w != main_window], 30)
    if not menu:
        raise Failure("%s opened no menu" % what)
    return menu[0]


def decide(s, opening, keys, what, question=False):
    """Opens the selected doubt's menu with the key opening, chooses with
    keys and Enter, answers 是 to the question that may follow by its
    letter (Enter would keep the doubt), and waits until the list shows
    the row decided."""
    main_window = s.wait_window("^kivo$")
    s.expect_keyboard(main_window, "before %s" % what)
    rows = s.pixels(ROWS)
    before = set(s.windows(""))
    s.key(opening)
    menu = menu_window(s, before, "%s on the doubt's row" % opening)
    s.key(*keys, "Return")
    if not wait_for(lambda: menu not in s.windows(""), 20):
        raise Failure("%s left the row's menu up" % what)
    if question:
        box = s.wait_window("^确认$")
        s.expect_keyboard(box, "the question of %s" % what)
        s.key("y")
        s.wait_gone("^确认$")
    s.expect_keyboard(main_window, what)
    s.wait_shown(ROWS, rows, what)


def run(s):
    stop = []
    s.start_logged_in(lambda root: stop.append(prepare(s)))
    main_window = s.wait_window("^kivo$")
    note = s.pixels(CHECK_NOTE)
    if not written(note):
        raise Failure("the login ended on no check list")
    # The login's list holds the stops: Enter on its 确认 arms them.
    s.key("Return")
    if not wait_for(lambda: s.pixels(CHECK_NOTE) != note, 30):
        raise Failure("Enter reached no 确认: the login's check list stayed up")
    s.settle()
    orders = s.orders()

    # The broker takes the three closes and loses their answers; the market
    # goes through the stops twice.
    for k in range(1, STOPS + 1):
        s.broker_command("lose %d -5" % k)
    lists = s.request_codes().count(ORDER_LIST)
    for _ in range(2):
        s.broker_command("price %s %d" % (CONTRACT, stop[0] - 10))
        s.settle()
    if not wait_for(lambda: s.orders() >= orders + STOPS, 30):
        raise Failure("the stops sent %d closes, not %d" % (s.orders() - orders, STOPS))
    closes = s.order_fields()[orders:]
    if len({(c["direction"], c["offset"], c["volume"], c["price"]) for c in closes}) != 1:
        raise Failure("the stops' closes differ: %r" % closes)
    close = closes[0]
    # The trader's close of the same shape, beside them.
    s.broker_command("order %s %s direction=1 offset=%s hedge=0 volume=%s price=%d" %
                     (ACCOUNT, CONTRACT, close["offset"], close["volume"], int(close["price"])))
    print("three closes taken by the broker, their answers lost, and a close of their shape beside them")

    # The order list asked after the calls' seconds (a minute at most)
    # cannot tell them apart: the check list comes up with the doubts.
    if not wait_for(lambda: s.request_codes().count(ORDER_LIST) > lists and written(s.pixels(LIST_BUTTON)), 150):
        raise Failure("no check list came up for the doubts")
    # The calls' seconds end one after another, and the lists asked after
    # each judge the calls whose seconds have passed: a doubt may come up
    # alone, the others with later lists. The trader decides once all three
    # show (one decided before the others came left the keyboard on 确认).
    if not wait_for(lambda: written(s.pixels(THIRD_ROW)), 150):
        raise Failure("the check list never showed the three doubts")
    s.settle()
    s.shot("doubts")
    s.expect_keyboard(main_window, "the doubts' list come up")
    s.expect_orders(orders, STOPS, "the doubts waiting")
    print("the check list came up with the doubts; nothing more was sent")

    # 关闭 clicked and answered 否 by keys: the keyboard is back on the
    # list, where the menu key opens the doubt's menu.
    s.click(CLOSE_BUTTON)
    box = s.wait_window("^确认$")
    s.expect_keyboard(box, "the question of 关闭")
    s.key("Tab", "Return")
    s.wait_gone("^确认$")
    s.expect_orders(orders, STOPS, "关闭 answered 否")
    print("关闭 answered 否: trading goes on")

    # 认定委托…为此单 (the menu's first entry) by the menu key.
    sent = s.orders()
    decide(s, "Menu", ["Down"], "认定委托…为此单 chosen by keys")
    s.expect_orders(sent, 0, "a doubt's order taken as its close")
    print("the menu key, Down, Enter: an order taken as the close, none sent")

    # 删除 (the last entry) by Shift+F10, its question answered 是 by Y.
    decide(s, "shift+F10", ["Up"], "删除 chosen by keys", question=True)
    s.expect_orders(sent, 0, "a doubt deleted")
    print("Shift+F10, Up, Enter and Y: a doubt deleted, none sent")

    # 另发此单 (above the separator) by Shift+F10: the close goes once.
    decide(s, "shift+F10", ["Up", "Up"], "另发此单 chosen by keys")
    s.expect_orders(sent, 1, "a doubt's own close sent")
    sent_again = s.order_fields()[-1]
    if (sent_again["direction"], sent_again["offset"], sent_again["volume"]) != \
            (close["direction"], close["offset"], close["volume"]):
        raise Failure("另发此单 sent %r, not the stop's close %r" % (sent_again, close))
    print("Shift+F10, Up, Up, Enter: the doubt's own close sent once")

    # Every doubt decided: the market through the stops again sends nothing.
    sent = s.orders()
    for _ in range(2):
        s.broker_command("price %s %d" % (CONTRACT, stop[0] - 20))
    s.expect_orders(sent, 0, "the market through the used stops again")
    print("the market through the stops again: nothing sent")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-doubtkeys"))
