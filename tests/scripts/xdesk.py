"""The real program on a real X server, for the tests that drive it there.

A Session starts its own X server (Xvfb) on a free display, the quote-service
double, the simulated broker (which writes every request it receives to a
file) and kivon, logs in to quotes and to trading as a user would (keys and
clicks through xdotool), and offers the keys, clicks and counts the tests
use. main() runs one test's steps with the skip and failure reporting every
such test shares.
"""
import ctypes
import ctypes.util
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
SCREEN = (1600, 1000)
ACCOUNT, PASSWORD, DYNAMIC_CODE = "880001", "111111", "123456"
CONTRACT = "cu2405"
# The time the quote double works at (Beijing time), whatever the machine's
# hour: its market, sessions and clock item are those of this minute, and
# kivon's market clock goes by that item. A Wednesday at 21:00, the minute
# the night session opens: the futures market's trading day has not begun
# by the program's clock (its day starts then), so the program never rolls
# the contracts' quotes over to a new day, whatever hour it started at.
# KIVO_X_QUOTE_TIME sets another, to run the tests at it.
QUOTE_TIME = os.environ.get("KIVO_X_QUOTE_TIME") or "2024-01-17T21:00"
HOLD_SECONDS = 2.0

# Where the controls are on a 1600x1000 screen (the main window covers it).
PASSWORD_EDIT = (800, 819)
PASSWORD_FIELD = (745, 814, 125, 10)  # inside the password field
TEXT_PAGE = (4, 762, 400, 60)        # the top of the trading window's text page
NOTICE = "^kivon$"                   # the server's welcome after a quote login
LOGIN_BUTTON = (975, 878)
CONFIRM_BUTTON = (764, 961)          # the login notice's and the statement's 确认
OPTIONS_NODE = (81, 862)             # 参数设置 in the navigation tree
QUICK_OPTIONS_NODE = (81, 770)       # the same, the window risen by the quick order panel
NORMAL_CONTRACT = (210, 773)         # standard panel: 合约
NORMAL_PRICE = (210, 870)            # standard panel: 价格
KEYBOARD_PRICE = (1388, 870)         # keyboard panel: 价格
QUICK_CONTRACT = (190, 681)          # quick order panel: 合约 (the docked window 310 high)
QUICK_PRICE_TEXT = (415, 676, 60, 10)  # quick order panel: the text of 价格
# Where settle() points on the main window's menu bar: its first item, which
# lights up under the pointer; a part of that item's face that the pointer's
# own picture leaves alone; the empty end of the bar.
PROBE = (90, 20)
PROBE_FACE = (52, 5, 20, 4)
PROBE_AWAY = (1400, 12)
# In the options dialog, relative to it.
EXPRESS_BOX = (32, 52)               # 一键下单
KEYBOARD_BOX = (162, 52)             # 键盘下单
OPTIONS_OK = (377, 434)              # 确定


class Failure(Exception):
    pass


class Session:
    def __init__(self, bindir, layout=1, trading=True):
        self.layout = layout  # [Script] SimpleUI: 0 keyboard, 1 standard, 2 quick order
        self.trading = trading  # log_in also logs in to trading
        self.skins = False  # the program folder has the frame's skins, as the run command's has
        self.quotes_per_second = 0  # the quote double's own stream (the tests' price lines come anyway)
        # The X server repeats a key held past its delay. A key xdotool taps
        # is pressed and released 20 ms apart, but a loaded machine may keep
        # the server from reading the release for longer, and the repeats
        # then type the key again ("7" typed as "777"): the server repeats
        # only a key a test holds down (xdotool keydown, up to its keyup),
        # and only in the tests of keys held.
        self.key_repeat = False
        self.bindir = os.path.abspath(bindir)
        self.root = tempfile.mkdtemp(prefix="kivo-x-")
        self.procs = []
        self.display = None
        self.requests = os.path.join(self.root, "requests.txt")
        self.commands = os.path.join(self.root, "commands.txt")

    # ---- processes ----
    def start(self, args, **kw):
        proc = subprocess.Popen(args, **kw)
        self.procs.append(proc)
        WATCHED.append(proc.pid)
        return proc

    def stop_all(self):
        WATCHED[:] = [pid for pid in WATCHED if pid not in [proc.pid for proc in self.procs]]
        if getattr(self, "_x", None) is not None:
            self._x.close()
            self._x = None
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def start_x(self):
        read, write = os.pipe()
        # The screen is kept in a file too, for the tests that read pixels.
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
                    "-fbdir", self.root, "-r"],
                   pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    # ---- X ----
    def xdo(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        if self.key_repeat and args and args[0] == "keydown":
            self.x().auto_repeat(True)
        done = subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True)
        if self.key_repeat and args and args[0] == "keyup":
            self.x().auto_repeat(False)
        if check and done.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), done.stderr.strip()))
        return done.stdout.strip()

    def x(self):
        """This session's own connection to its X server, for what the
        tests ask it at every poll."""
        if getattr(self, "_x", None) is None or self._x.display_name != self.display:
            self._x = XQuery(self.display)
        return self._x

    def windows(self, title):
        """The shown windows whose name has title (a regular expression,
        any case) in it, in the X server's order, top-level ones first."""
        return [str(w) for w in self.x().search(title)]

    def wait_window(self, title, seconds=60):
        found = wait_for(lambda: self.windows(title), seconds)
        if not found:
            raise Failure("no window %r came up" % title)
        return found[0]

    def wait_gone(self, title, seconds=30):
        if not wait_for(lambda: not self.windows(title), seconds):
            raise Failure("the window %r stayed up" % title)

    def focus(self, window):
        self.xdo("windowfocus", "--sync", window)

    def focus_main(self):
        self.focus(self.wait_window("^kivo$"))

    def click(self, point, window=None):
        x, y = point
        if window:
            at = dict(line.split("=", 1) for line in self.xdo("getwindowgeometry", "--shell", window).split())
            x, y = x + int(at["X"]), y + int(at["Y"])
        # A move with --sync to where the pointer is already waits for a
        # motion that never comes: only a move that goes somewhere is made.
        here = dict(line.split("=", 1) for line in self.xdo("getmouselocation", "--shell").split())
        if (int(here["X"]), int(here["Y"])) != (x, y):
            self.xdo("mousemove", "--sync", x, y)
        # The program takes the click and the keys after it in the order
        # they came: the keys go to what the click chose, however late it
        # reads them.
        self.xdo("click", "1")

    # Keys and pointer moves go to the X server from this process (XTEST,
    # as xdotool sends them), not by starting xdotool for each: on a loaded
    # machine a process started costs more than the program takes to handle
    # the key.
    def type(self, text):
        """Each character tapped, 20 ms between press and release and after."""
        for char in text:
            self.x().tap(KEY_OF_CHARACTER.get(char, char), 0.02)

    def key(self, *names):
        """Each key (xdotool's names: "Return", "ctrl+a", "shift+Tab")
        tapped, with its modifiers held around it, 30 ms between press and
        release and after."""
        for name in names:
            self.x().tap(name, 0.03)

    def move_pointer(self, x, y):
        self.x().move_pointer(x, y)

    def tap_in_a_stall(self, name):
        """The key tapped with the X server stopped between its press and
        its release for longer than the server's repeat delay, as a loaded
        machine may stall it while xdotool taps the key."""
        server = self.procs[0]
        self.xdo("keydown", name)
        self.focused()  # a round trip: the server has taken the press
        server.send_signal(signal.SIGSTOP)
        try:
            env = dict(os.environ, DISPLAY=self.display)
            release = subprocess.Popen(["xdotool", "keyup", name], env=env)
            time.sleep(1.5)
        finally:
            server.send_signal(signal.SIGCONT)
        if release.wait(30) != 0:
            raise Failure("xdotool keyup %s failed" % name)

    def hold(self, name):
        self.xdo("keydown", name)
        time.sleep(HOLD_SECONDS)
        self.xdo("keyup", name)

    def focused(self):
        """The X window that has the keyboard."""
        window = self.x().focus()
        return str(window) if window else ""

    def focused_name(self):
        """The name of the window that has the keyboard, for a failure."""
        focused = self.focused()
        return self.x().name(int(focused)) if focused else "no window"

    def expect_keyboard(self, window, what, seconds=10):
        """Waits until window has the X keyboard as the program left it (the
        test gives it to no window): a keyboard left on the root, or on a
        window the program hid, fails."""
        if not wait_for(lambda: self.focused() == window, seconds):
            raise Failure("%s: the keyboard is on window %s, not on %s" % (what, self.focused(), window))

    def wait_shown(self, rect, before, what, seconds=20):
        """Waits until the screen inside rect differs from before: the
        program has drawn what it was given."""
        if not wait_for(lambda: self.pixels(rect) != before, seconds):
            raise Failure("%s: the screen did not change within %d s" % (what, seconds))

    def close_notices(self, what):
        """Closes the notice the quote login brings, with Escape, and any
        that follows it: the quote server's own may come well after the
        first on a loaded machine. Returns once the program has handled
        everything with no notice up and the keyboard on its main window."""
        notice = self.wait_window(NOTICE, 60)
        while notice:
            self.expect_keyboard(notice, what)
            self.key("Escape")
            if not wait_for(lambda: notice not in self.windows(NOTICE), 30):
                raise Failure("%s: Escape left the notice up" % what)
            notice = self.settled_or_box(NOTICE)

    def settle(self, seconds=30):
        """Waits until kivon has handled every key and click it was given and
        drawn what they did. The pointer goes to the menu bar's first item,
        which lights up under it, and away again: the program takes
        pointer moves in turn with the keys, so the lit face, and then the
        plain one back, show on the screen only after everything before them
        was handled, and what those messages posted in turn. A busy or
        starved program only makes this take longer. The main window must be
        the one with the keyboard: a box that a key opens is waited for by
        its window (wait_window). An open drop-down list holds the pointer:
        the keys that move in it go in a row, and the program is waited for
        once they have closed it."""
        main = self.wait_window("^kivo$")
        if self.focused() != main:
            raise Failure("settle() while another window (%r) has the keyboard: wait on that window" %
                          self.focused_name())
        self.probe(seconds)

    def settled_or_box(self, title, seconds=30):
        """Like settle(), for a key or an answer that may bring a box up:
        the box (its window) if one whose name title finds comes up before
        the program is seen to have handled everything, else None. A box
        the program shows while it handles what it was given is up before
        the probe's pointer moves are taken."""
        main = self.wait_window("^kivo$")
        if not wait_for(lambda: self.windows(title) or self.focused() == main, seconds):
            raise Failure("settled_or_box() while another window (%r) has the keyboard: wait on that window" %
                          self.focused_name())
        if self.windows(title):
            return self.windows(title)[0]
        return self.probe(seconds, title)

    def probe(self, seconds=30, title=None):
        """The pointer on the menu bar's first item until the item shows
        lit, then away until it shows plain again (see settle). Lit is told
        by the item's face itself, not by a change: a bar the program draws
        late (its first paint after a login on a busy machine) changes
        under the pointer without the pointer's move having been handled,
        and the pointer sent away before it was would leave the item plain
        all along."""
        steps = ((PROBE, True), (PROBE_AWAY, False))
        if self.menu_item_lit():
            steps = ((PROBE_AWAY, False),) + steps  # left lit by a pointer over it: plain first
        for point, lit in steps:
            deadline = Deadline(seconds)
            step = 0
            while True:
                # A move to where the pointer is already makes no event: each
                # try goes one pixel further.
                self.move_pointer(point[0] + step % 2, point[1])
                step += 1
                if wait_for(lambda: self.menu_item_lit() == lit or (title and self.windows(title)), 1.0):
                    if title and self.windows(title):
                        return self.windows(title)[0]
                    break
                if deadline.passed():
                    focused = self.focused()
                    raise Failure("kivon did not show the menu bar's first item %s within %d s (the keyboard on %r)" %
                                  ("lit" if lit else "plain", seconds,
                                   self.x().name(int(focused)) if focused else "no window"))
        return None

    def menu_item_lit(self):
        """Whether the menu bar's first item shows lit: its face all in the
        colour the bar fills an item under the pointer with."""
        face = self.pixels(PROBE_FACE)
        colours = {face[i:i + 3] for i in range(0, len(face), 4)}
        return len(colours) == 1 and colours <= self.lit_fills()

    def lit_fills(self):
        """The colours the menu bar lights an item with (as the screen holds
        them, blue first): the program's own without a skin, and each skin's
        in the program folder."""
        fills = {bytes((198, 253, 215))}
        for ini in glob.glob(os.path.join(self.root, "bin", "skin", "*", "*", "skin.ini")):
            with open(ini, "rb") as f:
                found = re.search(rb"^HotBackground=(\d+)", f.read(), re.M)
            if found:
                value = int(found.group(1))
                fills.add(bytes((value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)))
        return fills

    def settled_orders(self, rounds=20):
        """The orders the simulated broker received, once the program has
        handled everything it was given (settle) and the broker's request
        log has then grown no further over another such round: an order the
        program sent late is counted, however slow the machine. The broker
        writes each request to its log before it answers it, so an order
        the program has its answer for is there."""
        self.settle()
        for _ in range(rounds):
            seen = len(self.request_codes())
            self.settle()
            if len(self.request_codes()) == seen:
                return self.orders()
        raise Failure("the simulated broker's request log kept growing over %d rounds" % rounds)

    def keys_settled(self, *names):
        """Each key once the program has handled the one before."""
        for name in names:
            self.key(name)
            self.settle()

    def answer(self, title, seconds=10):
        """Answers a box that may come up (the options' warnings) with Enter."""
        if wait_for(lambda: self.windows(title), seconds):
            self.focus(self.windows(title)[0])
            self.key("Return")
            self.wait_gone(title)

    def shot(self, name):
        if os.environ.get("KIVO_X_SHOTS") and shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(os.environ["KIVO_X_SHOTS"], name + ".png")],
                           env=dict(os.environ, DISPLAY=self.display), capture_output=True)

    def rect_in(self, rect, window):
        """rect (x, y, width, height) relative to window, on the screen."""
        at = dict(line.split("=", 1) for line in self.xdo("getwindowgeometry", "--shell", window).split())
        return (rect[0] + int(at["X"]), rect[1] + int(at["Y"])) + tuple(rect[2:])

    def pixels(self, rect):
        """The screen's bytes inside rect (x, y, width, height), as the X
        server holds them now (its screen file, in the XWD layout)."""
        x, y, w, h = rect
        with open(os.path.join(self.root, "Xvfb_screen0"), "rb") as f:
            head = f.read(100)
            fields = struct.unpack(">25I", head)
            size, bits, line, colours = fields[0], fields[11], fields[12], fields[19]
            start = size + colours * 12
            step = bits // 8
            # The rows in one read, the part of each inside rect cut out
            # after: a read and a copy per row of a large rect would cost the
            # test more time than the program takes to draw it.
            f.seek(start + y * line)
            rows = f.read(h * line)
        return b"".join(rows[r * line + x * step:r * line + (x + w) * step] for r in range(h))

    # ---- the simulated broker ----
    def request_codes(self):
        try:
            with open(self.requests, "rb") as f:
                return [line.split(b"|")[3].decode() for line in f if line.count(b"|") >= 3]
        except FileNotFoundError:
            return []

    def orders(self):
        return self.request_codes().count("6021")

    def login_password(self):
        """The password of the last trading login the broker received (None: no login)."""
        password = None
        try:
            with open(self.requests, "rb") as f:
                for line in f:
                    fields = line.rstrip(b"\r\n").decode("gbk", "replace").split("|")
                    if len(fields) > 7 and fields[3] == "6056":
                        password = fields[7]
        except FileNotFoundError:
            pass
        return password

    def order_fields(self):
        """The orders received, each with its contract, direction, offset, volume and price."""
        out = []
        try:
            with open(self.requests, "rb") as f:
                for line in f:
                    fields = line.rstrip(b"\r\n").decode("gbk", "replace").split("|")
                    if len(fields) > 14 and fields[3] == "6021":
                        out.append(dict(contract=fields[9], direction=fields[10], offset=fields[11],
                                        volume=fields[13], price=float(fields[14] or 0)))
        except FileNotFoundError:
            pass
        return out

    def order_requests(self):
        """(contract, direction, price) of every order the broker received."""
        return [(o["contract"], o["direction"], o["price"]) for o in self.order_fields()]

    def broker_command(self, line):
        """A script statement for the simulated broker to run now (positions, orders, prices)."""
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def wait_request(self, code, seconds=60):
        if not wait_for(lambda: code in self.request_codes(), seconds):
            raise Failure("the simulated broker received no request %s" % code)

    def price(self):
        last = None
        with open(self.commands, encoding="utf-8", errors="replace") as f:
            for line in f:
                words = line.split()
                if len(words) == 3 and words[0] == "price" and words[1] == CONTRACT:
                    last = words[2]
        if not last:
            raise Failure("no price for %s in %s" % (CONTRACT, self.commands))
        return str(int(float(last)))

    # ---- set-up ----
    def lay_out(self):
        root = self.root
        log = open(os.path.join(root, "quote_double.txt"), "w")
        open(self.commands, "w").close()
        # The market moves only by the tests' own price lines, whatever the
        # hour: during a contract's session the double would otherwise
        # trade it now and then, and the quick order panel's price follows
        # each quote over what a test typed. It works at QUOTE_TIME.
        double = self.start([os.path.join(self.bindir, "quote_double"), "--terminal", root,
                             "--push-rate", str(self.quotes_per_second),
                             "--time", QUOTE_TIME, "--broker-prices", self.commands],
                            stdout=log, stderr=subprocess.STDOUT)
        broker = self.start([os.path.join(self.bindir, "simbroker_server"), "--port", "0", "--commands",
                             self.commands, "--requests", self.requests],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = broker.stdout.readline()
        if "listening on 127.0.0.1:" not in first:
            raise Failure("the simulated broker did not start: %r" % first)
        port = first.strip().rsplit(":", 1)[1]

        def double_up():
            if double.poll() is not None:
                raise Failure("the quote double ended")
            with open(log.name) as f:
                return any(line.startswith("push ") for line in f)

        if not wait_for(double_up, 30):
            raise Failure("the quote double did not start")
        if not wait_for(lambda: "price %s " % CONTRACT in open(self.commands).read(), 30):
            raise Failure("the quote double wrote no broker prices")

        bin_ = os.path.join(root, "bin")
        for name in ["kivon", "libplatform.so", "libclasslib.so", "libmsimg32.so", "libkivoweb.so",
                     "libTradebridge.so", "libKSInterB2C.so", "libksPortalAPI.so", "libkvlogger.so",
                     "libtradekernel.so", "libgdipwrap.so"]:
            source = os.path.join(self.bindir, name)
            if os.path.exists(source):
                shutil.copy2(source, bin_)
        # The account report's style sheet and chart template, as the run
        # command's program folder has them.
        top = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "..")
        reportfiles = os.path.join(top, "trading", "reportfiles")
        shutil.copy2(os.path.join(reportfiles, "style.css"), bin_)
        os.makedirs(os.path.join(bin_, "images"), exist_ok=True)
        shutil.copy2(os.path.join(reportfiles, "images", "Sample.bmp"), os.path.join(bin_, "images"))
        if self.skins:
            subprocess.run([sys.executable, os.path.join(top, "scripts", "make_skins.py"), bin_], check=True)
        cfg = os.path.join(root, "cfg")
        built_cfg = os.path.join(os.path.dirname(self.bindir), "cfg")
        library = os.path.join(built_cfg, "KvIndexS.dat")
        if os.path.exists(library):
            shutil.copy2(library, cfg)
        append_gbk(os.path.join(cfg, "Consign.ini"),
                   "[jsd]\r\ns1=模拟交易\r\ns1a=127.0.0.1\r\ns1p=%s\r\ns1t=1\r\n"
                   "[Script]\r\nSimpleUI=%d\r\n" % (port, self.layout))
        # A user who has run this version before (no welcome notice), keeps
        # the account and signs in with a dynamic password, which the
        # simulated broker takes whatever it is.
        append_gbk(os.path.join(cfg, "Version.ini"), "[General]\r\nAppVersion=999999999\r\n")
        append_gbk(os.path.join(root, "user", "Consign.ini"),
                   "[JSD]\r\nSaveAccount=1\r\nAccount=%s\r\n[UI]\r\nSecType=1\r\n" % ACCOUNT)

    def start_kivon(self):
        os.chmod(self.root, 0o700)
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", TZ="Asia/Shanghai",
                   XDG_RUNTIME_DIR=self.root)
        # The program is ended by a signal; what it holds then is no leak.
        # Qt WebEngine's own page teardown trips the new/delete size check
        # (the browser control's tests turn it off too).
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:new_delete_type_mismatch=0").lstrip(":")
        self.kivon_log = os.path.join(self.root, "kivon.txt")
        # Every key the program reads and every change of its edits' text,
        # for a failure to show.
        self.key_trace = os.path.join(self.root, "keys.txt")
        env["KIVO_KEY_TRACE"] = self.key_trace
        self.kivon = self.start([os.path.join(self.root, "bin", "kivon")], cwd=os.path.join(self.root, "bin"),
                                env=env, stdout=open(self.kivon_log, "w"), stderr=subprocess.STDOUT)

    def log_in(self, box=None):
        """Quotes, then trading, each page of the trading login confirmed.
        With box, the login's end may bring up a box whose name it finds:
        that box's window, else None once the program settled."""
        # Quotes: the dialog's default button.
        self.focus(self.wait_window("连接至服务器", 90))
        self.key("Return")
        main = self.wait_window("^kivo$", 60)
        # The server's welcome comes after every login, with the keyboard;
        # it is closed so that it takes no keys meant for the page.
        self.close_notices("the server's welcome")
        self.expect_keyboard(main, "the server's welcome closed")
        if not self.trading:
            return
        # Trading: the password, Enter to the code, the code, 登录, once the
        # page shows its empty password field.
        self.wait_page(PASSWORD_FIELD, "the trading login's password field")
        login_page = self.pixels(TEXT_PAGE)
        # A click the program reads more than a second after it was made
        # is dropped: the first one waits until it has handled the login.
        self.settle()
        self.click(PASSWORD_EDIT)
        self.key("ctrl+a")
        empty = self.pixels(PASSWORD_FIELD)
        self.type(PASSWORD)
        self.wait_typed(PASSWORD_FIELD, empty, "the password typed into its field")
        self.key("Return", "ctrl+a")
        self.type(DYNAMIC_CODE)
        # The program drops a click it reads over a second late: 登录 is
        # clicked once it has handled the code typed, so that it reads the
        # click at once; a bell is the click lost, and a failure.
        self.settle()
        bells = Bells(self.display)
        try:
            self.click(LOGIN_BUTTON)
            if not wait_for(lambda: "6056" in self.request_codes() or bells.count(), 60):
                raise Failure("the simulated broker received no request 6056")
            if bells.count():
                raise Failure("登录 on the trading login: the program dropped the click with the bell")
        finally:
            bells.close()
        if self.login_password() != PASSWORD:
            raise Failure("the trading login went out with the password %r, not the one typed" % self.login_password())
        # The login's summary, then the day's statement (asked for with
        # 6072), each confirmed once it shows; then the desk loads the
        # account (6042 last).
        shown = login_page
        for code, what in (("6072", "the login's summary"), ("6042", "the day's statement")):
            shown = self.next_page((login_page, shown), what)
            self.click(CONFIRM_BUTTON)
            self.wait_request(code)
        if box:
            return self.settled_or_box(box)
        self.settle()
        return None

    def wait_typed(self, rect, before, what, seconds=20):
        """Waits until the field inside rect shows more than it did before:
        more pixel columns changed than a caret's blink changes."""
        def columns():
            now = self.pixels(rect)
            step = len(now) // (rect[2] * rect[3])
            line = rect[2] * step
            return sum(1 for x in range(rect[2])
                       if any(now[r + x * step:r + (x + 1) * step] != before[r + x * step:r + (x + 1) * step]
                              for r in range(0, len(now), line)))
        if not wait_for(lambda: columns() > 3, seconds):
            raise Failure("%s: the field did not show it within %d s" % (what, seconds))

    def wait_field_text(self, rect, what, seconds=60):
        """Waits until the field shows some text inside rect (x, y, width,
        height): more than its background and a caret."""
        if not wait_for(lambda: len(set(self.pixels(rect))) > 8, seconds):
            raise Failure("%s did not show" % what)

    def wait_page(self, field, what, seconds=60):
        """Waits until the main window shows the empty (white) field at
        rect field."""
        if not wait_for(lambda: all(b == 0xFF for i, b in enumerate(self.pixels(field)) if i % 4 != 3), seconds):
            raise Failure("%s did not show" % what)

    def next_page(self, gone, what, seconds=60):
        """The top of the trading window's text page once it shows
        something else than the pages gone and the program has handled
        and drawn all it had to (a page may come in more than one step)."""
        def shown():
            now = self.pixels(TEXT_PAGE)
            return now not in gone and len(set(now)) > 8  # some text on it
        if not wait_for(shown, seconds):
            raise Failure("%s did not show" % what)
        self.settle()
        return self.pixels(TEXT_PAGE)

    def start_logged_in(self, prepare=None, box=None):
        """The X server, the doubles and kivon, logged in to quotes and trading;
        prepare(root), when given, writes the user's files before kivon starts.
        With box, the login's end may bring up a box whose name it finds:
        that box's window, or None when the program settled without one."""
        started = time.time()
        self.start_x()
        self.lay_out()
        if prepare:
            prepare(self.root)
        self.start_kivon()
        shown = self.log_in(box)
        print("logged in after %.0f s" % (time.time() - started))
        return shown

    def options(self, box, node=OPTIONS_NODE):
        """Ticks or clears box in 交易参数设置 and confirms: 一键下单 warns as
        it is ticked, 键盘下单 as it is confirmed (once the dialog has gone);
        each warning is answered with Enter once it is up. The program
        shows the box's new tick (its warning up before it) once it has
        handled the click, and a warning or the dialog closed once it has
        handled 确定."""
        self.focus_main()
        # A press the program reads over a second late is dropped: the
        # node is clicked once the program is seen to take input at once.
        self.settle()
        self.click(node)
        dialog = self.wait_window("交易参数设置")
        self.expect_keyboard(dialog, "交易参数设置")
        tick = self.rect_in((box[0] - 8, box[1] - 8, 16, 16), dialog)
        shown = self.pixels(tick)
        self.click(box, dialog)
        self.wait_shown(tick, shown, "a click on a box in 交易参数设置")
        self.answer_now("警告")
        # The program drops a click it reads over a second late, with the
        # bell: nothing here stalls it, so a bell is a click of the trader's
        # lost, and a failure.
        bells = Bells(self.display)
        try:
            self.click(OPTIONS_OK, dialog)
            if not wait_for(lambda: self.windows("警告") or not self.windows("交易参数设置") or bells.count(), 30):
                raise Failure("确定 in 交易参数设置: neither a warning nor the dialog closed")
            if bells.count():
                raise Failure("确定 in 交易参数设置: the program dropped the click with the bell")
        finally:
            bells.close()
        self.answer_now("警告")
        self.wait_gone("交易参数设置")
        # 键盘下单 tells how it works once the dialog has gone.
        if self.settled_or_box("警告"):
            self.answer_now("警告")

    def answer_now(self, title):
        """Answers with Enter the box that is up now, if one is."""
        boxes = self.windows(title)
        if not boxes:
            return False
        self.focus(boxes[0])
        self.key("Return")
        self.wait_gone(title)
        return True

    def quick_contract(self):
        """The contract typed into the quick order panel's contract box."""
        self.focus_main()
        self.click(QUICK_CONTRACT)
        self.key("ctrl+a")
        self.type(CONTRACT)

    def quick_contract_taken(self):
        """Enter in the quick order panel's contract box, which then holds
        the contract typed: the keyboard goes on to the direction box once
        the panel has what it asks for the contract (the account's figures,
        6044 and 6012, answered) and its price shows the contract's quote,
        which the field follows: a price typed before would be written over."""
        asked = self.request_codes().count("6012")
        self.key("Return")
        self.wait_request_count("6012", asked + 1)
        self.wait_field_text(QUICK_PRICE_TEXT, "the quick order panel's price for the contract")
        self.settle()

    def wait_request_count(self, code, count, seconds=60):
        if not wait_for(lambda: self.request_codes().count(code) >= count, seconds):
            raise Failure("the simulated broker received request %s %d times, not %d" %
                          (code, self.request_codes().count(code), count))

    def reset(self, layout):
        """Everything stopped and removed; the next start is a fresh session in another layout."""
        self.stop_all()
        shutil.rmtree(self.root, ignore_errors=True)
        key_repeat = self.key_repeat
        self.__init__(self.bindir, layout)
        self.key_repeat = key_repeat

    def set_price(self, point, text=None):
        """Types the price into the field at point, once the panel shows
        its price word there for the contract: a word written after the
        typing would stand beside the typed price."""
        self.focus_main()
        self.settle()
        self.wait_field_text((point[0] - 40, point[1] - 5, 60, 10), "the price field's word for the contract")
        self.click(point)
        self.key("ctrl+a")
        self.type(text or self.price())

    def expect_orders(self, before, count, what):
        """count orders more than before at the broker: once they came, and
        the program (its main window with the keyboard) and the broker's
        request log have settled, so that an order sent late is counted."""
        wait_for(lambda: self.orders() >= before + count, 15)
        if self.focused() == self.wait_window("^kivo$"):
            sent = self.settled_orders() - before
        else:
            # A box of the program's is up: it cannot be settled through
            # the main window (the box is waited for by its window).
            time.sleep(1.5)
            sent = self.orders() - before
        if sent != count:
            raise Failure("%s: the simulated broker received %d orders, not %d" % (what, sent, count))


# The characters typed whose key has another name than the character.
KEY_OF_CHARACTER = {".": "period", "-": "minus", " ": "space", ",": "comma", "/": "slash"}
MODIFIER_KEYS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("klass", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XQuery:
    """Questions to the X server asked over one connection of this process
    (libX11 through ctypes): which shown windows have a name, which one has
    the keyboard. A window that goes away while it is asked about is
    simply not among the answers."""

    _lib = None
    _on_error = None
    _xtst = None

    @classmethod
    def lib(cls):
        if cls._lib is None:
            lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            ulong, p = ctypes.c_ulong, ctypes.c_void_p
            lib.XOpenDisplay.restype = p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [p]
            lib.XDefaultRootWindow.restype = ulong
            lib.XDefaultRootWindow.argtypes = [p]
            lib.XInternAtom.restype = ulong
            lib.XInternAtom.argtypes = [p, ctypes.c_char_p, ctypes.c_int]
            lib.XQueryTree.argtypes = [p, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                       ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(ctypes.c_uint)]
            lib.XGetWindowProperty.argtypes = [p, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
                                               ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                               ctypes.POINTER(ctypes.c_void_p)]
            lib.XGetWindowAttributes.argtypes = [p, ulong, ctypes.POINTER(XWindowAttributes)]
            lib.XGetInputFocus.argtypes = [p, ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int)]
            lib.XFree.argtypes = [p]
            lib.XSync.argtypes = [p, ctypes.c_int]
            lib.XAutoRepeatOn.argtypes = [p]
            lib.XAutoRepeatOff.argtypes = [p]
            lib.XStringToKeysym.restype = ulong
            lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
            lib.XKeysymToKeycode.restype = ctypes.c_ubyte
            lib.XKeysymToKeycode.argtypes = [p, ulong]
            lib.XFlush.argtypes = [p]
            lib.XkbKeycodeToKeysym.restype = ulong
            lib.XkbKeycodeToKeysym.argtypes = [p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
            xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
            xtst.XTestFakeKeyEvent.argtypes = [p, ctypes.c_uint, ctypes.c_int, ulong]
            xtst.XTestFakeMotionEvent.argtypes = [p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ulong]
            cls._xtst = xtst
            handler = ctypes.CFUNCTYPE(ctypes.c_int, p, p)
            lib.XSetErrorHandler.restype = p
            lib.XSetErrorHandler.argtypes = [handler]
            # A window gone between two questions is an error reply, not
            # the end of the test.
            cls._on_error = handler(lambda display, event: 0)
            lib.XSetErrorHandler(cls._on_error)
            cls._lib = lib
        return cls._lib

    def __init__(self, display_name):
        self.display_name = display_name
        self.dpy = self.lib().XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise Failure("cannot open the X display %s" % display_name)
        self.root = self._lib.XDefaultRootWindow(self.dpy)
        self.net_name = self._lib.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.wm_name = self._lib.XInternAtom(self.dpy, b"WM_NAME", 0)
        self.wm_state = self._lib.XInternAtom(self.dpy, b"WM_STATE", 0)

    def close(self):
        if self.dpy:
            self._lib.XCloseDisplay(self.dpy)
            self.dpy = None

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self._lib.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                    ctypes.byref(count)):
            return [], 0
        out = [kids[i] for i in range(count.value)]
        if kids:
            self._lib.XFree(kids)
        return out, parent.value

    def property(self, window, atom):
        """The property's bytes, or None when the window has none."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, left, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self._lib.XGetWindowProperty(self.dpy, window, atom, 0, 4096, 0, 0, ctypes.byref(kind),
                                        ctypes.byref(form), ctypes.byref(count), ctypes.byref(left),
                                        ctypes.byref(data)) != 0:
            return None
        try:
            if not kind.value or not data.value:
                return None
            return ctypes.string_at(data.value, count.value * max(form.value, 8) // 8)
        finally:
            if data.value:
                self._lib.XFree(data)

    def name(self, window):
        text = self.property(window, self.net_name)
        if text is None:
            text = self.property(window, self.wm_name)
        return (text or b"").decode("utf-8", "replace")

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not self._lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable

    def search(self, pattern):
        """The viewable windows below the root whose name the pattern finds
        (any case): each level's matches before those of the level below."""
        wanted = re.compile(pattern, re.IGNORECASE)
        found = []

        def walk(window):
            kids, _ = self.children(window)
            for kid in kids:
                if wanted.search(self.name(kid)) and self.viewable(kid):
                    found.append(kid)
            for kid in kids:
                walk(kid)

        walk(self.root)
        self._lib.XSync(self.dpy, 0)
        return found

    def keycode(self, name):
        """The key code of a key name (X's keysym names, one character for
        a letter or a digit), and whether it is typed with Shift."""
        upper = len(name) == 1 and name.isupper()
        sym = self._lib.XStringToKeysym((name.lower() if upper else name).encode())
        code = self._lib.XKeysymToKeycode(self.dpy, sym) if sym else 0
        if not code:
            raise Failure("no key on the X server for %r" % name)
        # A symbol on the key's shifted level ("plus") is typed with Shift.
        shifted = self._lib.XkbKeycodeToKeysym(self.dpy, code, 0, 0) != sym
        return code, upper or shifted

    def tap(self, name, pause):
        """The key pressed and released, with the modifiers its name has
        ("ctrl+shift+a"; Shift for an upper-case letter or a symbol on a
        key's shifted level) held around it:
        the X server has taken each step before the pause after it."""
        *modifiers, key = name.split("+")
        code, shifted = self.keycode(MODIFIER_KEYS.get(key.lower(), key))
        held = [self.keycode(MODIFIER_KEYS[m.lower()])[0] for m in modifiers]
        if shifted:
            held.append(self.keycode("Shift_L")[0])
        fake = self._xtst.XTestFakeKeyEvent
        for c in held:
            fake(self.dpy, c, 1, 0)
        fake(self.dpy, code, 1, 0)
        self._lib.XSync(self.dpy, 0)
        time.sleep(pause)
        fake(self.dpy, code, 0, 0)
        for c in reversed(held):
            fake(self.dpy, c, 0, 0)
        self._lib.XSync(self.dpy, 0)
        time.sleep(pause)

    def move_pointer(self, x, y):
        self._xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self._lib.XSync(self.dpy, 0)

    def auto_repeat(self, on):
        """The X server's repeat of held keys on or off, in force once it
        has taken the request."""
        (self._lib.XAutoRepeatOn if on else self._lib.XAutoRepeatOff)(self.dpy)
        self._lib.XSync(self.dpy, 0)

    def focus(self):
        """The window with the keyboard, as the program's own window: the
        focus window or the nearest one above it that has a window
        manager's state, else the focus window itself; 0 for none."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self._lib.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        focus = window.value
        if focus in (0, 1, self.root):  # None, PointerRoot
            return 0
        walk = focus
        while walk and walk != self.root:
            if self.property(walk, self.wm_state) is not None:
                return walk
            _, walk = self.children(walk)
        return focus


class Bells:
    """The bells rung on the X server (the desktop's beep), as XKB tells of
    each one over a connection of this process, counted from when it was
    made."""

    def __init__(self, display_name):
        lib = XQuery.lib()
        p, c_int = ctypes.c_void_p, ctypes.c_int
        lib.XkbQueryExtension.argtypes = [p] + [ctypes.POINTER(c_int)] * 5
        lib.XkbSelectEvents.argtypes = [p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XPending.argtypes = [p]
        lib.XNextEvent.argtypes = [p, p]
        self._lib = lib
        self.dpy = lib.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise Failure("cannot open the X display %s" % display_name)
        opcode, event, error, major, minor = c_int(), c_int(), c_int(), c_int(1), c_int(0)
        if not lib.XkbQueryExtension(self.dpy, ctypes.byref(opcode), ctypes.byref(event), ctypes.byref(error),
                                     ctypes.byref(major), ctypes.byref(minor)):
            raise Failure("the X server has no XKB: its bells cannot be heard")
        self.event = event.value
        bell_notify_mask = 1 << 8
        lib.XkbSelectEvents(self.dpy, 0x100, bell_notify_mask, bell_notify_mask)  # the core keyboard
        lib.XSync(self.dpy, 0)
        self.rung = 0

    def count(self):
        """The bells rung so far: the X server has sent every one rung before
        it answers the round trip."""
        self._lib.XSync(self.dpy, 0)
        buffer = (ctypes.c_int * 48)()  # an XEvent
        while self._lib.XPending(self.dpy):
            self._lib.XNextEvent(self.dpy, buffer)
            # XkbAnyEvent: type, then xkb_type after the serial, the flag,
            # the display and the time.
            if buffer[0] == self.event and buffer[10] == 8:  # XkbBellNotify
                self.rung += 1
        return self.rung

    def close(self):
        if self.dpy:
            self._lib.XCloseDisplay(self.dpy)
            self.dpy = None


# The processes a test waits on: their time spent waiting for a processor
# is not counted against a wait's limit.
WATCHED = []


def waited_for_processor():
    """Seconds each of this process and the watched ones has stood ready to
    run but waited for a processor (the scheduler's count of its main
    thread), by process id."""
    waited = {}
    for pid in [os.getpid()] + WATCHED:
        path = "/proc/thread-self/schedstat" if pid == os.getpid() else "/proc/%d/schedstat" % pid
        try:
            with open(path) as f:
                waited[pid] = int(f.read().split()[1]) / 1e9
        except (OSError, IndexError, ValueError):
            pass
    return waited


class Deadline:
    """A limit in the time the machine gives the test and its programs: a
    loaded or starved machine makes a wait longer, not a failure. The limit
    grows by the longest time any one of them waited for a processor (the
    processes wait side by side, so their waits do not add up), and never
    beyond a few times itself in wall time, so that a hang still fails in
    minutes."""

    STRETCH = 5

    def __init__(self, seconds):
        self.start = time.time()
        self.seconds = seconds
        self.at_start = waited_for_processor()

    def passed(self):
        elapsed = time.time() - self.start
        if elapsed < self.seconds:
            return False
        now = waited_for_processor()
        waited = max([now[pid] - self.at_start.get(pid, now[pid]) for pid in now] + [0])
        return elapsed >= min(self.seconds + waited, self.seconds * self.STRETCH)


def wait_for(predicate, seconds, step=0.1):
    deadline = Deadline(seconds)
    while True:
        value = predicate()
        if value or deadline.passed():
            return value
        time.sleep(step)


def append_gbk(path, text):
    with open(path, "ab") as f:
        f.write(text.encode("gbk"))


def main(run, doc, name="kivo-xtest", layout=1, trading=True):
    """Runs run(s); arguments after the program's folder stay in sys.argv for
    run to read (the names of the cases to run, say)."""
    if len(sys.argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "xdotool") if not shutil.which(tool)]
    if missing:
        if os.environ.get("CI"):
            print("missing under CI: %s (scripts/setup.sh installs them)" % ", ".join(missing), file=sys.stderr)
            return 1
        print("skipped: %s not installed (scripts/setup.sh installs them)" % ", ".join(missing))
        return SKIP
    s = Session(sys.argv[1], layout, trading)
    started = time.time()
    try:
        run(s)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        # Where: the steps of the test and the session that led to it.
        for frame in traceback.extract_tb(failure.__traceback__)[1:]:
            print("  at %s:%d in %s" % (os.path.basename(frame.filename), frame.lineno, frame.name), file=sys.stderr)
        if shutil.which("import"):  # a picture of the screen, where ImageMagick is at hand
            shot = os.path.join(tempfile.gettempdir(), name + "-failure.png")
            subprocess.run(["import", "-window", "root", shot], env=dict(os.environ, DISPLAY=s.display),
                           capture_output=True)
            print("the screen: %s" % shot, file=sys.stderr)
        elif s.display and os.path.exists(os.path.join(s.root, "Xvfb_screen0")):
            # Else the X server's own screen file (XWD).
            shot = os.path.join(tempfile.gettempdir(), name + "-failure.xwd")
            shutil.copyfile(os.path.join(s.root, "Xvfb_screen0"), shot)
            print("the screen: %s" % shot, file=sys.stderr)
        codes = s.request_codes()
        print("requests the simulated broker received: %s" % " ".join(codes), file=sys.stderr)
        for order in s.order_fields():
            print("  order: %(contract)s direction %(direction)s offset %(offset)s, %(volume)s at %(price)s" % order,
                  file=sys.stderr)
        if getattr(s, "key_trace", None) and os.path.exists(s.key_trace):
            trace = os.path.join(tempfile.gettempdir(), name + "-keys.txt")
            shutil.copyfile(s.key_trace, trace)
            with open(trace, errors="replace") as f:
                last = f.readlines()[-40:]
            print("the keys the program read and its fields' text (%s), the last:\n%s" % (trace, "".join(last)),
                  file=sys.stderr)
        if getattr(s, "kivon_log", None) and os.path.exists(s.kivon_log):
            with open(s.kivon_log, errors="replace") as f:
                tail = f.read()[-3000:]
            print("kivon's output:\n%s" % tail, file=sys.stderr)
        return 1
    finally:
        s.stop_all()
        shutil.rmtree(s.root, ignore_errors=True)
    print("done in %.0f s" % (time.time() - started))
    return 0




def main_with_cases(cases, prepare, doc, name, after_login=None, **kw):
    """main() over named cases: the arguments after the program's folder
    choose among cases (all when none is named); the session logs in with
    prepare(s) run on the user's files first."""
    unknown = set(sys.argv[2:]) - {case.__name__ for case in cases}
    if unknown:
        return "no such case: %s" % " ".join(sorted(unknown))

    def run(s):
        chosen = [next(c for c in cases if c.__name__ == n) for n in sys.argv[2:]] or cases
        s.start_logged_in(prepare)
        if after_login:
            after_login(s)
        for case in chosen:
            case(s)

    return main(run, doc, name, **kw)
