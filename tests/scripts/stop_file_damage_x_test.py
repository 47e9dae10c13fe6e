#!/usr/bin/env python3
"""A stop file damaged on disk, against the real program on a real X server,
in the standard layout:

  - copper held long from the day before, with three stops in its stop
    file (2 lots, 3 lots and 1 lot, each at its own price below the
    market), each record with its check; a byte of the second stop's price
    changed on disk before the program starts;
  - the login tells the trader in a box that the position's stop file lost
    a record; the box has the keyboard, and Enter gives it back to the
    main window;
  - Enter on the login's check list arms what the file still held: the
    market through all three prices sends closes of 3 lots in all (the
    first and the third stops), never of the torn one's.

The orders are counted at the simulated broker's request log.

  stop_file_damage_x_test.py <folder of kivon, its libraries and the doubles>

Without Xvfb or xdotool the test is skipped (exit 77), except under CI.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesk import ACCOUNT, CONTRACT, Failure, main, wait_for  # noqa: E402

# Where the trading window's lower area shows the login's check list's
# heading on a 1600x1000 screen.
CHECK_NOTE = (12, 768, 400, 14)
HELD = 10
# Lots and distance below the market of each stop, the torn one second.
STOPS = ((2, 200), (3, 210), (1, 220))
TORN = 1


def written(pixels):
    """Some text in the screen's bytes: a pixel darker than the page."""
    return any(b < 0x80 for i, b in enumerate(pixels) if i % 4 != 3)


def record(lots, stop):
    """An armed entry as the program writes it: its last word the check of
    the other 52 bytes."""
    body = struct.pack("<IIiIddddi", 0, 0, lots, 0, float(stop), 0.0, 0.0, 0.0, 0)
    return body + struct.pack("<I", zlib.crc32(body) ^ 0x6B76636B)


def prepare(s):
    """Lots held long from the day before; the stop file, one price torn."""
    price = int(s.price())
    s.broker_command("position %s %s long=%d short=0 price=%d" % (ACCOUNT, CONTRACT, HELD, price))
    records = [bytearray(record(lots, price - distance)) for lots, distance in STOPS]
    records[TORN][21] ^= 0x10  # a bit of the stop price's mantissa
    folder = os.path.join(s.root, "user", ACCOUNT, "stoporder")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, CONTRACT + "21.sto"), "wb") as f:
        f.write(b"kvstop2\0" + b"".join(records) + b"kvcheck\0")
    return price


def run(s):
    price = []
    box = s.start_logged_in(lambda root: price.append(prepare(s)), box="^错误$")
    main_window = s.wait_window("^kivo$")
    if not box:
        raise Failure("the login told nothing of the damaged stop file")
    s.expect_keyboard(box, "the box telling of the damaged stop file")
    s.shot("damaged")
    print("the login told of the damaged stop file in a box with the keyboard")
    s.key("Return")
    s.wait_gone("^错误$")
    s.expect_keyboard(main_window, "the box answered")
    note = s.pixels(CHECK_NOTE)
    if not written(note):
        raise Failure("the login ended on no check list")
    orders = s.orders()
    # The login's list holds what the file still held: Enter arms it.
    s.key("Return")
    if not wait_for(lambda: s.pixels(CHECK_NOTE) != note, 30):
        raise Failure("Enter reached no 确认: the login's check list stayed up")
    s.settle()
    s.expect_orders(orders, 0, "the check list confirmed")
    print("Enter on the check list armed the stops left")

    deepest = price[0] - max(distance for _, distance in STOPS)
    for _ in range(2):
        s.broker_command("price %s %d" % (CONTRACT, deepest - 10))
        s.settle()
    wait_for(lambda: sum(int(c["volume"]) for c in s.order_fields()[orders:]) >= 3, 30)
    s.settle()
    closes = s.order_fields()[orders:]
    lots = sum(int(c["volume"]) for c in closes)
    if lots != 3:
        raise Failure("the market through the stops sent %d lots (%r), not 3" % (lots, closes))
    print("the market through the three prices: closes of 3 lots, the torn stop's none")


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "kivo-stopfiledamage"))
