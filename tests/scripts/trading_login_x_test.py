#!/usr/bin/env python3
"""From the quote login to the first order by keys alone, against the real
program on a real X server, in the quick order layout (SimpleUI=2):

  - the quote login's notice closed with Escape gives the keyboard back to
    the quote report: Tab reaches the trading login's password field, where
    the password is typed, Enter goes on to the dynamic password and Enter
    there logs in;
  - the login notice and the day's statement each take Enter on their
    确认;
  - at the login's end the keyboard is in the quick order panel's contract
    field: the code typed at once, Enter through the fields and on 下单
    send the order for it;
  - the quick-deal bar, which mirrors the panels of the other layouts, is
    not on the screen of this one;
  - the same login with a stop set on a position held from before: the
    after-login check list comes after the statement with the keyboard on
    its 确认, and Enter there arms the stop and goes on to the trading page,
    where the code typed lands in the contract field as before.

  trading_login_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import (ACCOUNT, CONTRACT, DYNAMIC_CODE, PASSWORD, QUICK_CONTRACT, Failure,  # noqa: E402
                   append_gbk, main, wait_for)

# The strip above the status bar where the quick-deal bar shows its contract
# field when it is on the screen, and a point of the navigation tree's
# background beside it.
BAR_STRIP = (2, 952, 110, 20)
TREE_BACKGROUND = (60, 900)
# The top of the text page (the login's summary, the statement).
TEXT_PAGE = (4, 762, 400, 60)
# The password field, as the page lays it out on a 1600x1000 screen.
PASSWORD_FIELD = (800, 819, 100, 12)
# Inside the quick order panel's contract field, which the trading page
# shows at the login's end: white while the field is empty (the quote
# report there before is dark).
QUICK_CONTRACT_FIELD = (QUICK_CONTRACT[0] - 10, QUICK_CONTRACT[1] - 3, 30, 6)


def white(pixels):
    """Every pixel of the screen's bytes white (blue, green, red; the fourth byte is padding)."""
    return all(b == 0xFF for i, b in enumerate(pixels) if i % 4 != 3)


def request_after(s, code, count, what, seconds=30):
    if not wait_for(lambda: s.request_codes().count(code) > count, seconds):
        raise Failure("%s: the simulated broker received no request %s" % (what, code))


def notice_windows(s, main_window):
    """The program's other shown windows: its notices carry the program's name."""
    return [w for w in s.windows("") if w != main_window and s.xdo("getwindowname", w, check=False) == "kivon"]


def next_text_page(s, gone, what):
    """The text page's top once it shows something new and the program has
    handled and drawn all it had to (the page may come in more than one
    step)."""
    if not wait_for(lambda: s.pixels(TEXT_PAGE) not in gone, 60):
        raise Failure("%s: the page did not come" % what)
    s.settle()
    return s.pixels(TEXT_PAGE)


def stop_held_from_before(s):
    """Two lots of copper held from the day before, with a stop set on
    them (the stop file of an earlier version, in the account's folder)."""
    s.broker_command("position %s %s long=2 price=%s" % (ACCOUNT, CONTRACT, s.price()))
    folder = os.path.join(s.root, "user", ACCOUNT)
    os.makedirs(folder, exist_ok=True)
    append_gbk(os.path.join(folder, "stopordr.ini"),
               "[Stop]\r\n%s21=%d,0,0,0,\r\n" % (CONTRACT, int(s.price()) - 2000))


def run(s):
    log_in_by_keys(s, check_list=False)
    s.reset(2)
    log_in_by_keys(s, check_list=True)


def log_in_by_keys(s, check_list):
    s.start_x()
    s.lay_out()
    if check_list:
        stop_held_from_before(s)
    s.start_kivon()
    # The quote login by its default button; its notice, the server's
    # welcome, closed with Escape.
    s.focus(s.wait_window("连接至服务器", 90))
    s.key("Return")
    main_window = s.wait_window("^kivo$", 60)
    notices = wait_for(lambda: notice_windows(s, main_window), 60)
    if not notices:
        raise Failure("the quote login's notice did not come")
    s.expect_keyboard(notices[0], "the quote login's notice")
    s.key("Escape")
    if not wait_for(lambda: notices[0] not in notice_windows(s, main_window), 20):
        raise Failure("Escape left the notice up")
    print("the quote login's notice closed with Escape")

    # Keys only from here on. The keyboard is back on the quote report it
    # had before the notice; three Tabs go through the server list and the
    # kept account to the password field, where the password shows.
    s.expect_keyboard(main_window, "the quote login's notice closed")
    s.settle()
    field = s.pixels(PASSWORD_FIELD)
    s.key("Tab", "Tab", "Tab")
    s.type(PASSWORD)
    if not wait_for(lambda: s.pixels(PASSWORD_FIELD) != field, 20):
        raise Failure("Tab x3 and the password typed after the notice reached no password field")
    s.key("Return")
    s.type(DYNAMIC_CODE)
    login_page = s.pixels(TEXT_PAGE)
    s.key("Return")
    request_after(s, "6056", 0, "Enter in the dynamic password's field")
    print("Tab to the password, Enter, the dynamic password, Enter: logged in")

    # The login's summary, then the day's statement, each shown with the
    # keyboard on its 确认: one Enter each goes on.
    shown = login_page
    for code, what in (("6072", "Enter on the login's summary"), ("6042", "Enter on the statement")):
        shown = next_text_page(s, (login_page, shown), what)
        before = s.request_codes().count(code)
        s.key("Return")
        request_after(s, code, before, what)
        print("%s: on to %s" % (what, code))
    if check_list:
        # The check list, its 确认 the default button: Enter arms the stop.
        next_text_page(s, (login_page, shown), "the check list after the statement")
        s.key("Return")
        if not wait_for(lambda: white(s.pixels(QUICK_CONTRACT_FIELD)), 30):
            raise Failure("Enter on the check list after a login by keys went to no 确认: the list stayed up")
        print("the check list after the statement: Enter on its 确认 went on to the trading page")

    # The login's end: the code typed as soon as the quick order panel
    # shows goes to its contract field; Enter goes through 买卖, 开平 and 价格
    # (a price that rests) and 数量 to 下单.
    if not wait_for(lambda: white(s.pixels(QUICK_CONTRACT_FIELD)), 60):
        raise Failure("the login's end showed no empty contract field of the quick order panel")
    s.type(CONTRACT)
    s.quick_contract_taken()
    price = str(int(s.price()) - 1000)
    s.key("Return", "Return", "ctrl+a")
    s.type(price)
    before = s.orders()
    s.key("Return", "Return", "Return")
    # 下单 in the quick order panel asks nothing: the main window keeps the
    # keyboard, which expect_orders waits on.
    s.expect_orders(before, 1, "the code typed after the login and 下单")
    if s.windows("确认"):
        raise Failure("下单 in the quick order panel asked a confirmation")
    sent = s.order_fields()[-1]
    if (sent["contract"], int(sent["price"])) != (CONTRACT, int(price)):
        raise Failure("the order after the login went out as %s at %s" % (sent["contract"], sent["price"]))
    print("%s typed at the login's end, Enter to 下单: an order at %s" % (CONTRACT, sent["price"]))

    # No quick-deal bar: where it would show its contract field, the
    # navigation tree's background.
    background = s.pixels(TREE_BACKGROUND + (1, 1))
    strip = s.pixels(BAR_STRIP)
    if strip != background * (len(strip) // len(background)):
        s.shot("quick-deal-bar")
        raise Failure("the quick-deal bar is on the screen of the quick order layout")
    print("no quick-deal bar in the quick order layout")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-tradinglogin", layout=2, trading=False))
