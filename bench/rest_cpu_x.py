#!/usr/bin/env python3
"""The terminal at rest on a real X server (Xvfb), measured on a Release
build: the share of a processor its process, its GUI thread and the X server
take while nothing moves but the news ticker.

  bench/rest_cpu_x.py <folder> [<folder> ...] [--seconds N] [--trading]

Each folder holds kivon, its libraries and the doubles, with the build's
"cfg" beside it (as <build>/bin). Each runs in a session of its own (its own
X server, quote double, simulated broker and terminal folder, the frame's
skins in the program folder as the run command has them), all side by side
over the same minutes, so that they share the machine's load. After the
quote login (no trading login; the double's quotes stand still, its
headlines come every 45 s) the time is cut in slices of five seconds, each
counted as before the first headline while the ticker's part of the screen
stands still, and as scrolling once it moves; the run ends after N seconds
(180 unless given) of scrolling in every session. With --trading each
session logs in to trading too (the simulated broker's account, the trading
window up at rest), and the line adds what the process's other threads took
(the trading plug-in's among them) and how many write calls the simulated
broker's process made a second (its answers to the library's calls, and its
notices) over the slices counted.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
import xdesk  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SLICE = 5.0
TICKER = (700, 982, 700, 14)  # inside the status bar's news ticker on the 1600x1000 screen


def cpu(pid, tid=None):
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def broker_writes(s):
    """The write calls the simulated broker's process made: one (or more) an
    answer to each call the library made of it, one a notice it sent."""
    for proc in s.procs:
        if isinstance(proc.args, list) and proc.args[0].endswith("simbroker_server"):
            with open("/proc/%d/io" % proc.pid) as f:
                for line in f:
                    if line.startswith("syscw:"):
                        return int(line.split()[1])
    return 0


def sample(s):
    pid = s.kivon.pid
    return {"process": cpu(pid), "gui": cpu(pid, pid), "x": cpu(s.procs[0].pid), "t": time.time(),
            "requests": broker_writes(s)}


def main():
    args = sys.argv[1:]
    seconds = 180.0
    trading = "--trading" in args
    if trading:
        args.remove("--trading")
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    sessions = []
    try:
        for folder in args:
            s = xdesk.Session(folder, 1, trading)
            s.skins = True
            sessions.append(s)
            s.start_x()
            s.lay_out()
            s.start_kivon()
        for s in sessions:
            s.log_in()
        totals = [{"still": [0.0] * 5, "scrolling": [0.0] * 5} for _ in sessions]
        last = [sample(s) for s in sessions]
        screens = [s.pixels(TICKER) for s in sessions]
        while min(t["scrolling"][3] for t in totals) < seconds:
            time.sleep(SLICE)
            for i, s in enumerate(sessions):
                now, screen = sample(s), s.pixels(TICKER)
                phase = "scrolling" if screen != screens[i] else "still"
                if phase == "still" and totals[i]["scrolling"][3] > 0:
                    phase = None  # a slice without a step once it scrolled: not counted
                if phase:
                    acc = totals[i][phase]
                    for k, key in enumerate(("process", "gui", "x")):
                        acc[k] += now[key] - last[i][key]
                    acc[3] += now["t"] - last[i]["t"]
                    acc[4] += now["requests"] - last[i]["requests"]
                last[i], screens[i] = now, screen
        for folder, t in zip(args, totals):
            for phase in ("still", "scrolling"):
                process, gui, x, wall, asked = t[phase]
                if wall > 0:
                    line = "%s, %s: %.0f s; kivon %.2f%% of a processor (GUI thread %.2f%%), X server %.2f%%" % (
                        folder, "before the first headline" if phase == "still" else "ticker scrolling", wall,
                        100 * process / wall, 100 * gui / wall, 100 * x / wall)
                    if trading:
                        line += "; other threads %.2f%%; the simulated broker wrote %.2f times a second" % (
                            100 * (process - gui) / wall, asked / wall)
                    print(line)
        print("load average %s" % open("/proc/loadavg").read().split()[:3])
        return 0
    finally:
        for s in sessions:
            s.stop_all()
            subprocess.run(["rm", "-rf", s.root])


if __name__ == "__main__":
    sys.exit(main())
