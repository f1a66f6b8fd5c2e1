#!/usr/bin/env python3
"""Start-up benchmark: how soon after its exec the program is at work, against curl and against
a Qt program that does nothing of its own (bench/bare_qt), side by side and interleaved.

usage: startup_bench.py BUILD_DIR WORK_DIR RUNS [--also NAME=PROGRAM ...]

Figures, each the median of RUNS with the quartiles beside it:
- first request: exec to the first bytes of the request on the wire, an HTTP GET and an FTP USER
  (after the server's greeting), getsource without a display against curl;
- first status line: exec to the first line on standard error, getsource without a display
  against `bare_qt line` (on Qt's offscreen platform; getsource without a display loads no Qt);
- first paint: exec to the first drawing into the window on Xvfb (bench/first_paint), getsource
  against `bare_qt window`;
- peak memory of each run of the first request.
--also times another build of getsource beside this one (for a build before a change).
Needs curl, Xvfb (xvfb) and a build with bench/first_paint (libxcb-damage0-dev).
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SITE_LINE = {"http": "Main|web|HTTP|127.0.0.1:{port}||||||||0\r\n",
             "ftp": "Main|ftp|FTP|127.0.0.1:{port}|anonymous|bench@example.org||||||0\r\n"}


WINDOW_MODULE = "getsource-window.so"


class Program:
    """A copy of getsource in a folder of its own, beside a site list for one server, with the
    window module beside it when its build has one."""

    def __init__(self, work, name, executable):
        self.dir = os.path.join(work, name)
        os.makedirs(os.path.join(self.dir, "runtime"), mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(self.dir, "src"), exist_ok=True)
        self.exe = os.path.join(self.dir, "getsource")
        shutil.copy(executable, self.exe)
        module = os.path.join(os.path.dirname(executable), WINDOW_MODULE)
        if os.path.exists(module):
            shutil.copy(module, os.path.join(self.dir, WINDOW_MODULE))

    def command(self, kind, port):
        with open(os.path.join(self.dir, "StreamSiteList.txt"), "w", newline="") as sites:
            sites.write(SITE_LINE[kind].format(port=port))
        return [self.exe, "7", os.path.join(self.dir, "src")]

    def environment(self, display=None):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.dir,
               "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime")}
        if display:
            env["DISPLAY"] = display
        return env


def listener():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    return server


def end(child):
    """Ends a timed program that is still running, outside the time; its peak memory in KiB."""
    os.kill(child.pid, signal.SIGKILL)  # not Popen's: it may reap the child first
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    return usage.ru_maxrss


def first_request(command, env, server, greeting):
    """Seconds from the exec of command to the first bytes it sends server; its peak memory."""
    server.settimeout(10)
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connection, _ = server.accept()
    if greeting:
        connection.sendall(greeting)
    connection.settimeout(10)
    if not connection.recv(4096):
        raise RuntimeError(f"{command[0]} sent no request")
    elapsed = time.perf_counter() - start
    connection.close()
    return elapsed, end(child)


def first_line(command, env):
    """Seconds from the exec of command to the first line it writes on standard error."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    line = child.stderr.readline()
    elapsed = time.perf_counter() - start
    child.stderr.close()
    end(child)
    if not line:
        raise RuntimeError(f"{command[0]} wrote no line")
    return elapsed


# The X server's time to clear away the window of the program killed before: a paint timed
# sooner would wait for it, and the program timed after the quickest one would pay the most.
X_SETTLE_SECONDS = 0.1


def first_paint(timer, command, env):
    """Seconds from the exec of command to its window's first paint, as bench/first_paint says,
    started on an X server that has settled."""
    time.sleep(X_SETTLE_SECONDS)
    result = subprocess.run([timer] + command, env=env, check=True, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return float(result.stdout) / 1000


def start_xvfb():
    """Xvfb on a free display; its process and the display's name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def summary(samples):
    """Median and quartiles in milliseconds."""
    values = sorted(samples)
    quartiles = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
    return statistics.median(values) * 1000, quartiles[0] * 1000, quartiles[2] * 1000


def table(lines, title, reference, goal, samples, names):
    ref_median = summary(samples[reference])[0]
    lines.append(f"{title}\n")
    lines.append(f"| program | median (ms) | quartiles (ms) | / {reference} | goal |")
    lines.append("|---|---|---|---|---|")
    for name in names:
        median, low, high = summary(samples[name])
        mark = goal if name == "getsource" else ""
        lines.append(f"| {name} | {median:.1f} | {low:.1f}-{high:.1f} | {median / ref_median:.2f} | {mark} |")
    lines.append("")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("runs", type=int)
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    work = tempfile.mkdtemp(prefix="startup.", dir=args.work)
    bare = os.path.join(args.build, "bench", "bare_qt")
    timer = os.path.join(args.build, "bench", "first_paint")
    programs = {"getsource": Program(work, "getsource", os.path.join(args.build, "app", "getsource"))}
    for also in args.also:
        name, path = also.split("=", 1)
        programs[name] = Program(work, name, path)
    servers = {"http": listener(), "ftp": listener()}
    idle = listener()  # accepts nothing: a window's run waits there for its answer
    ports = {kind: server.getsockname()[1] for kind, server in servers.items()}
    curl = {"http": ["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{ports['http']}/x"],
            "ftp": ["curl", "-s", "-o", "/dev/null", f"ftp://127.0.0.1:{ports['ftp']}/x"]}
    greeting = {"http": b"", "ftp": b"220 ready\r\n"}
    plain = {"PATH": "/usr/bin:/bin", "HOME": work}
    xvfb, display = start_xvfb()
    samples, memory = {}, {}

    def add(key, value):
        samples.setdefault(key, []).append(value)

    try:
        for _ in range(args.runs):
            for kind in ("http", "ftp"):
                elapsed, peak = first_request(curl[kind], plain, servers[kind], greeting[kind])
                add(f"request {kind} curl", elapsed)
                memory.setdefault("curl", []).append(peak)
                for name, program in programs.items():
                    elapsed, peak = first_request(program.command(kind, ports[kind]),
                                                  program.environment(), servers[kind], greeting[kind])
                    add(f"request {kind} {name}", elapsed)
                    memory.setdefault(name, []).append(peak)
            add("line bare_qt", first_line([bare, "line"], dict(plain, QT_QPA_PLATFORM="offscreen")))
            add("paint bare_qt", first_paint(timer, [bare, "window"], dict(plain, DISPLAY=display)))
            for name, program in programs.items():
                command = program.command("http", idle.getsockname()[1])
                add(f"line {name}", first_line(command, program.environment()))
                add(f"paint {name}", first_paint(timer, command, program.environment(display)))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    lines = [f"## Start-up (medians of {args.runs} interleaved runs, {os.cpu_count()} cores, "
             f"load {os.getloadavg()[0]:.1f})\n"]
    names = list(programs)
    for kind in ("http", "ftp"):
        table(lines, f"Exec to the first request on the wire, {kind.upper()}:", "curl", "<= 1.5",
              {n.split()[-1]: v for n, v in samples.items() if n.startswith(f"request {kind} ")},
              names + ["curl"])
    table(lines, "Exec to the first status line, without a display:", "bare_qt", "<= 1.3",
          {n.split()[-1]: v for n, v in samples.items() if n.startswith("line ")}, names + ["bare_qt"])
    table(lines, "Exec to the window's first paint, Xvfb:", "bare_qt", "<= 1.3",
          {n.split()[-1]: v for n, v in samples.items() if n.startswith("paint ")}, names + ["bare_qt"])
    lines.append("Peak resident memory up to the first request (median, MiB): " +
                 ", ".join(f"{name} {statistics.median(values) / 1024:.1f}"
                           for name, values in memory.items()) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
