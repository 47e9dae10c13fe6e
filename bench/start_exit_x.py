#!/usr/bin/env python3
"""The terminal's start-up and exit on a real X server (Xvfb), measured on a
Release build: the program cannot be started inside the benchmark binary.

  bench/start_exit_x.py <folder of kivon, its libraries and the doubles> [runs]

Each run lays out a fresh terminal folder with the quote double and the
simulated broker (tests/scripts/xdesk.py), starts kivon and, half a second
after its login dialog is shown, reads from /proc the CPU time of its main
thread and of the whole process, its resident memory, its threads and
whether an OpenGL driver is mapped; then it logs in to quotes and trading,
asks the program to end (Ctrl+Q, 否 to saving the default page) and takes
the wall time from that answer to the process's end. The link port is one
of the run's own, so that other terminals on the machine do not share it.
"""
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
import xdesk  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
OPENGL = ("libGLX_mesa", "swrast_dri", "libgallium", "libLLVM", "qxcb-glx-integration", "qxcb-egl-integration")


def cpu(pid, tid=None):
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def free_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def one_run(bindir):
    s = xdesk.Session(bindir, 1, True)
    try:
        s.start_x()
        s.lay_out()
        xdesk.append_gbk(os.path.join(s.root, "user", "HotKey.ini"), "[HotKey]\r\nh76=CTRL+Q\r\n")
        ini = os.path.join(s.root, "cfg", "SETTING.INI")
        with open(ini, "rb") as f:
            text = f.read()
        with open(ini, "wb") as f:
            f.write(text.replace(b"[Parameter]\r\n", b"[Parameter]\r\nLinkport=%d\r\n" % free_port(), 1))
        s.start_kivon()
        pid = s.kivon.pid
        s.wait_window("连接至服务器", 120)
        time.sleep(0.5)
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024
        with open("/proc/%d/maps" % pid) as f:
            maps = f.read()
        start = {"main": cpu(pid, pid), "process": cpu(pid), "rss": rss,
                 "threads": len(os.listdir("/proc/%d/task" % pid)), "opengl": [n for n in OPENGL if n in maps]}
        s.log_in()
        time.sleep(3)
        s.focus_main()
        s.click((300, 200))  # a row of the quote report
        s.key("ctrl+q")
        s.wait_window("^确认$", 20)
        answered = None
        for _ in range(3):
            if not s.windows("^确认$"):
                break
            s.focus(s.windows("^确认$")[0])
            s.key("Left")  # from 取消 to 否
            time.sleep(0.3)
            answered = time.time()
            s.key("Return")
            xdesk.wait_for(lambda: not s.windows("^确认$"), 3)
        while s.kivon.poll() is None and time.time() - answered < 60:
            time.sleep(0.005)
        start["exit"] = time.time() - answered if s.kivon.returncode is not None else None
        return start
    finally:
        s.stop_all()
        subprocess.run(["rm", "-rf", s.root])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    runs = [one_run(sys.argv[1]) for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 5)]
    for r in runs:
        print("login dialog: main thread %.2f s CPU, process %.2f s, RSS %.0f MB, %d threads, OpenGL %s; exit %s" %
              (r["main"], r["process"], r["rss"], r["threads"], r["opengl"] or "none",
               "%.2f s" % r["exit"] if r["exit"] is not None else "did not end"))
    print("median: main thread %.2f s CPU, process %.2f s, RSS %.0f MB, exit %.2f s" % (
        statistics.median(r["main"] for r in runs), statistics.median(r["process"] for r in runs),
        statistics.median(r["rss"] for r in runs), statistics.median(r["exit"] or 60 for r in runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
