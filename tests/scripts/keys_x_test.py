#!/usr/bin/env python3
"""Keys against the real program on a real X server.

Starts its own X server, the quote-service double, the simulated broker and
kivon, logs in as a user would (keys and clicks through xdotool), then:

  - an order's 确认 box takes no press meant for the window beneath it:
    two clicks on 买入 while the program is stopped for a moment (a slow
    machine, well under the second after which a click is dropped) bring
    one box, which has the keyboard, and its Enter one order, and no
    bell rings; a click on the main window behind the box, which with no
    window manager gives that window the X keyboard, leaves it with the
    box again, and its alt+N sends nothing; Escape leaves the 是/否 box up (it has no cancel),
    and Enter then sends the order;
  - a price typed and a click on 买入 made while the program is stopped
    for 2 s (as a broker call that waits holds it): the price reaches the
    field, the click presses nothing (no box, no order) and the bell rings
    once; the same click once it runs again brings the box, and its Enter
    one order at the price typed, with no bell;
  - a double click on 买入 (its presses 300 ms apart) made while the
    program is stopped, its first press read over a second after it was
    made: neither press presses anything (no box, no order), and the bell
    rings twice;
  - a click on 买入 made while the order before it waits for the broker's
    answer (held 8 s), which holds the program: no box when the answer
    comes, one order, one bell; the same click after it brings the box,
    and its Enter a second order;
  - a box over the 确认 box (the broker's notice) takes the keyboard, and
    Enter on it gives the keyboard to the 确认 box still up beneath;
  - with 一键下单 on, presses Enter on 买入 (one order), moves the focus to
    another X window while Enter is held, releases it there, comes back and
    presses Enter once more: exactly one more order at the broker;
  - double-clicks a row of the quote report (which posts Ctrl and Enter to
    it) and types "s": a plain letter, so the keyboard wizard comes up and
    no "save the page" question (Ctrl+S);
  - opens 预警设置 (a hot key set in the user's files, with one alarm item),
    selects the row, clicks 删除 on the tool bar and answers "删除 南山银行 ？"
    with a mouse click on 是: the box goes and the row with it;
  - in 预警设置, Alt alone selects the menu bar's 控制, Right moves to 显示,
    Down opens its menu, Escape goes back to the bar and Escape again leaves
    it: one more Escape then reaches the form and closes it.

  keys_x_test.py <folder of kivon, its libraries and the doubles> [case ...]

With case names only those cases run, in the order given.

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import ctypes
import os
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import EXPRESS_BOX, NORMAL_CONTRACT, NORMAL_PRICE, CONTRACT, Bells, Failure, append_gbk, main_with_cases, wait_for  # noqa: E402

REPORT_ROW = (300, 120)  # a row of the quote report on the first page
BUY_BUTTON = (234, 921)  # the standard panel's 买入
ALARM_HOT_KEY = "shift+F9"  # 预警设置, set in the user's HotKey.ini
# In the alarm settings (it opens at the same place on a 1600x1000 screen).
ALARM_ROW = (590, 412)
ALARM_DELETE = (720, 372)            # the tool bar's 删除
ALARM_ROW_RECT = (570, 405, 200, 12)
CONFIRM_YES = (745, 478)             # 是 in "删除 南山银行 ？"
ALARM_MENU_ITEMS = ((566, 343, 40, 14), (616, 343, 44, 14))  # 控制 and 显示 on its menu bar
ALARM_SHOW_MENU = (617, 362, 90, 16)  # where 显示's menu opens, over the tool bar


def alarm_item(root):
    """One alarm item (南山银行) and a hot key for the alarm settings."""
    record = b"SH".ljust(9, b"\0") + b"600036".ljust(7, b"\0") + struct.pack("<5f", 100.0, 1.0, 0, 0, 0)
    with open(os.path.join(root, "user", "ALARM.SET"), "wb") as f:
        f.write(b"KVAS04" + struct.pack("<I", 0) + record.ljust(296, b"\0"))
    append_gbk(os.path.join(root, "user", "HotKey.ini"), "[HotKey]\r\nh81=SHIFT+F9\r\n")


def on_buy(s):
    """The keyboard on 买入, at a price that rests; the program has handled it."""
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.key("ctrl+a")
    s.type(CONTRACT)
    s.set_price(NORMAL_PRICE, str(int(s.price()) - 1000))
    s.key("Return")  # 价格 → 买入
    s.settle()
    return s.wait_window("^kivo$")


def question(s, what):
    """The one 确认 box up, with the keyboard."""
    if not wait_for(lambda: s.windows("^确认$"), 20):
        raise Failure("%s: no 确认 box came up" % what)
    boxes = s.windows("^确认$")
    if len(boxes) != 1:
        raise Failure("%s: %d 确认 boxes up, one over the other" % (what, len(boxes)))
    s.expect_keyboard(boxes[0], "%s: the 确认 box" % what)
    return boxes[0]


def answered(s, main, before, orders, what):
    """The box gone, the keyboard back on the main window, and once the
    program has handled all it was given, no box up and the orders sent."""
    s.wait_gone("^确认$")
    s.expect_keyboard(main, "%s: the box answered" % what)
    s.settle()
    if s.windows("^确认$"):
        raise Failure("%s: another 确认 box came up after the answer" % what)
    s.expect_orders(before, orders, what)


def keyboard_comes(s, window):
    """From now on: whether the X server has given window the keyboard since
    (it tells of each time, however soon it went again)."""
    x = s.x()
    lib = x.lib()
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XPending.argtypes = [ctypes.c_void_p]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.XSelectInput(x.dpy, int(window), 1 << 21)  # FocusChangeMask
    lib.XSync(x.dpy, 0)
    seen = []

    def came():
        event = (ctypes.c_long * 24)()  # an XEvent: its type first, its window fifth
        while lib.XPending(x.dpy):
            lib.XNextEvent(x.dpy, event)
            if event[0] & 0xFFFFFFFF == 9 and event[4] == int(window):  # FocusIn
                seen.append(True)
        return bool(seen)

    return came


def clicks_before_the_box(s):
    main = on_buy(s)
    before = s.orders()
    s.xdo("mousemove", "--sync", *BUY_BUTTON)
    bells = Bells(s.display)
    s.kivon.send_signal(signal.SIGSTOP)
    try:
        s.xdo("click", "--repeat", "2", "--delay", "80", "1")
    finally:
        s.kivon.send_signal(signal.SIGCONT)
    what = "two clicks on 买入 while the program was stopped"
    question(s, what)
    s.key("Return")
    answered(s, main, before, 1, what)
    expect_bells(bells, 0, what)
    bells.close()
    print("%s: one box, one order, no bell" % what)


def click_in_a_stall(s):
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.key("ctrl+a")
    s.type(CONTRACT)
    s.set_price(NORMAL_PRICE, str(int(s.price()) - 1000))
    s.key("ctrl+a")
    main = s.wait_window("^kivo$")
    s.settle()
    before = s.orders()
    typed = str(int(s.price()) - 1010)
    s.xdo("mousemove", "--sync", *BUY_BUTTON)
    bells = Bells(s.display)
    s.kivon.send_signal(signal.SIGSTOP)
    try:
        s.xdo("type", "--delay", "0", typed)
        s.xdo("click", "1")
        # The stall itself: the program reads the click 2 s after it was made.
        time.sleep(2)
    finally:
        s.kivon.send_signal(signal.SIGCONT)
    what = "a price typed and a click on 买入 while the program was stopped 2 s"
    if s.settled_or_box("^确认$"):
        raise Failure("%s: the click brought a 确认 box" % what)
    s.expect_orders(before, 0, what)
    expect_bells(bells, 1, what)
    s.click(BUY_BUTTON)
    question(s, "the same click after the stall")
    s.key("Return")
    answered(s, main, before, 1, "the same click after the stall")
    price = s.order_fields()[-1]["price"]
    if price != float(typed):
        raise Failure("the order after the stall went out at %s, not at the %s typed in it" % (price, typed))
    expect_bells(bells, 1, "the same click after the stall")
    bells.close()
    print("%s: no box, no order, one bell; the same click after it: one order at %s, no bell" % (what, typed))


def double_click_in_a_stall(s):
    main = on_buy(s)
    before = s.orders()
    s.xdo("mousemove", "--sync", *BUY_BUTTON)
    bells = Bells(s.display)
    s.kivon.send_signal(signal.SIGSTOP)
    try:
        s.xdo("click", "--repeat", "2", "--delay", "300", "1")
        # The first press is read over a second after it was made, the
        # second (300 ms after it) within the second if the program reads
        # it at once; however soon it does, neither presses anything.
        time.sleep(0.75)
    finally:
        s.kivon.send_signal(signal.SIGCONT)
    what = "a double click on 买入 while the program was stopped"
    if s.settled_or_box("^确认$"):
        raise Failure("%s: it brought a 确认 box" % what)
    s.expect_orders(before, 0, what)
    expect_bells(bells, 2, what)
    bells.close()
    print("%s: no box, no order, two bells" % what)


def expect_bells(bells, count, what):
    """The bells rung since they were first counted: each comes once the
    program has handled the press it dropped, so the wait ends at the
    count wanted, and a further bell shows once the program has settled."""
    wait_for(lambda: bells.count() >= count, 20)
    if bells.count() != count:
        raise Failure("%s: the bell rang %d time(s), not %d" % (what, bells.count(), count))


def click_through_a_broker_call(s):
    main = on_buy(s)
    before = s.orders()
    # The broker runs the line before it serves the next request.
    s.broker_command("delay 6021 8000")
    s.click(BUY_BUTTON)
    question(s, "the order whose answer the broker holds")
    s.key("Return")
    # The broker logs the order as it takes it, then holds its answer: the
    # program waits in the call meanwhile, and the click comes in the wait.
    if not wait_for(lambda: s.orders() > before, 30):
        raise Failure("the order answered in its box never reached the broker")
    bells = Bells(s.display)
    s.xdo("click", "1")
    what = "a click on 买入 while the program waited for the broker's answer"
    if s.settled_or_box("^确认$", 60):
        raise Failure("%s: the click brought a 确认 box once the answer came" % what)
    s.expect_orders(before, 1, what)
    expect_bells(bells, 1, what)
    bells.close()
    s.broker_command("delay 6021 0")
    s.click(BUY_BUTTON)
    question(s, "the same click after the answer")
    s.key("Return")
    answered(s, main, before, 2, "the same click after the answer")
    print("%s: no box, one order, one bell; the same click after it: a second order" % what)


def keyboard_stays_on_the_box(s):
    """Each row: 买入 clicked, the box up with the keyboard; the row's steps,
    then the keys that answer it and the orders they send."""
    def click_on_main(s, main, box):
        # With no window manager the program gives the window it is clicked
        # the X keyboard: once the X server tells the main window had it,
        # the click was handled, and the keyboard must be the box's again.
        came = keyboard_comes(s, main)
        s.click(REPORT_ROW)
        if not wait_for(came, 20):
            raise Failure("a click on the main window behind the box never gave it the keyboard")
        s.expect_keyboard(box, "a click on the main window behind the box")

    def escape(s, main, box):
        s.key("Escape")

    rows = [
        ("a click on the main window behind it", click_on_main, "alt+n", 0),
        ("Escape, then Enter", escape, "Return", 1),
    ]
    for what, step, answer, orders in rows:
        main = on_buy(s)
        before = s.orders()
        s.click(BUY_BUTTON)
        box = question(s, what)
        step(s, main, box)
        s.key(answer)
        answered(s, main, before, orders, what)
        print("%s: %s answered the box, %d order(s)" % (what, answer, orders))


def box_over_the_box(s):
    main = on_buy(s)
    before = s.orders()
    s.click(BUY_BUTTON)
    box = question(s, "a box over the 确认 box")
    # The broker's notice to every trader: a box of its own, over this one.
    fields = [""] * 17
    fields[:4] = ["P", "900", "push", "16006"]
    fields[7], fields[8], fields[16] = "N", "0", "notice"
    s.broker_command("push " + "|".join(fields))
    notice = s.wait_window("交易系统提示", 30)
    s.expect_keyboard(notice, "the broker's notice over the 确认 box")
    s.key("Return")
    s.wait_gone("交易系统提示")
    s.expect_keyboard(box, "the notice answered: the 确认 box beneath it")
    s.key("alt+n")
    answered(s, main, before, 0, "the 确认 box answered after the notice")
    print("a notice over the 确认 box: Enter closed it, the 确认 box had the keyboard, alt+N sent nothing")


def enter_released_elsewhere(s):
    s.options(EXPRESS_BOX)
    s.focus_main()
    s.click(NORMAL_CONTRACT)
    s.key("ctrl+a")
    s.type(CONTRACT)
    s.set_price(NORMAL_PRICE)
    s.key("Return")  # 价格 → 买入
    before = s.orders()
    # Another program's window takes the keyboard while Enter is held.
    other = s.start(["xmessage", "-name", "kivo-other", "-geometry", "+1300+20", "other window"],
                    env=dict(os.environ, DISPLAY=s.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = s.wait_window("kivo-other|other window", 20)
    s.xdo("keydown", "Return")
    s.expect_orders(before, 1, "Enter on 买入 with 一键下单")
    s.focus(window)
    s.xdo("keyup", "Return")
    s.focus_main()
    s.key("Return")
    s.expect_orders(before, 2, "a fresh Enter on 买入 after the release went to another window")
    other.terminate()
    print("Enter released in another window, then one fresh Enter: one more order")


def report_double_click(s):
    s.focus_main()
    s.xdo("mousemove", "--sync", REPORT_ROW[0], REPORT_ROW[1], "click", "--repeat", "2", "--delay", "80", "1")
    s.settle()
    s.focus_main()
    s.type("s")
    wait_for(lambda: s.windows("智能键盘") or s.windows("是否保存"), 20)
    wizard = s.windows("智能键盘")
    if s.windows("是否保存"):
        raise Failure("a plain s after the report's double-click asked to save the page (Ctrl stayed down)")
    if not wizard:
        raise Failure("a plain s after the report's double-click opened no keyboard wizard")
    s.key("Escape")
    s.wait_gone("智能键盘")
    print("a report double-click, then s: the wizard, no Ctrl+S")


def box_answered_by_click(s):
    open_alarm_settings(s)
    s.click(ALARM_ROW)
    row = s.pixels(ALARM_ROW_RECT)
    s.click(ALARM_DELETE)
    s.wait_window("确认", 10)
    s.shot("alarm-delete-asked")
    s.click(CONFIRM_YES)
    if not wait_for(lambda: not s.windows("确认"), 10):
        raise Failure("a click on 是 did not answer the box a tool button opened")
    if not wait_for(lambda: s.pixels(ALARM_ROW_RECT) != row, 20):
        raise Failure("the box was answered 是 but the alarm row is still there")
    s.key("Escape")
    print("删除 on the alarm settings' tool bar, 是 clicked: the row is gone")


def open_alarm_settings(s):
    s.focus_main()
    s.click(REPORT_ROW)  # the hot keys work where the quotes have the keyboard
    s.key(ALARM_HOT_KEY)
    form = s.wait_window("预警设置", 15)
    s.focus(form)
    return form


def menu_bar_from_keyboard(s):
    open_alarm_settings(s)
    # The bar is drawn whole: once its first item shows its name, the plain
    # look of every item.
    if not wait_for(lambda: len(set(s.pixels(ALARM_MENU_ITEMS[0]))) > 2, 20):
        raise Failure("预警设置 showed no menu bar")
    plain = [s.pixels(r) for r in ALARM_MENU_ITEMS + (ALARM_SHOW_MENU,)]

    def look():
        now = [s.pixels(r) for r in ALARM_MENU_ITEMS + (ALARM_SHOW_MENU,)]
        return ([i for i in range(2) if now[i] != plain[i]], now[2] != plain[2])

    def expect(step, lit, menu_open):
        # Each step's look differs from the one before it: the wait ends
        # once the program shows it.
        wanted = ([lit] if lit is not None else [], menu_open)
        wait_for(lambda: look() == wanted, 10)
        s.shot("menu-bar-" + step.replace(" ", "-"))
        seen = look()
        if seen != wanted:
            raise Failure("after %s: bar items drawn highlighted %s, 显示's menu %s (wanted %s, %s)"
                          % (step, seen[0], "open" if seen[1] else "shut", lit, "open" if menu_open else "shut"))

    s.key("alt")
    expect("alt", 0, False)
    s.key("Right")
    expect("alt right", 1, False)
    s.key("Down")
    expect("alt right down", 1, True)
    s.key("Escape")
    expect("escape from the menu", 1, False)
    s.key("Escape")
    expect("escape from the bar", None, False)
    # The keyboard is the form's again: Escape closes it.
    s.key("Escape")
    if not wait_for(lambda: not s.windows("预警设置"), 20):
        raise Failure("an Escape after the menu bar was left did not reach the alarm settings")
    print("alarm settings: Alt selects 控制, Right 显示, Down opens its menu, Escape twice gives the form its keys")


CASES = [clicks_before_the_box, click_in_a_stall, double_click_in_a_stall, click_through_a_broker_call, keyboard_stays_on_the_box, box_over_the_box, enter_released_elsewhere, report_double_click, box_answered_by_click, menu_bar_from_keyboard]


if __name__ == "__main__":
    sys.exit(main_with_cases(CASES, alarm_item, __doc__, "kivo-keys", after_login=lambda s: s.shot("logged-in")))
