#!/usr/bin/env python3
"""Benchmarks, each figure a ratio measured side by side in one run (medians of N runs).

usage: bench.py BUILD_DIR WORK_DIR RESULTS_FILE [--runs N] [--baseline OTHER_BUILD_DIR]
                [--only decode,encode,memory,members,transfer,smb,parallel,smallfiles,startup]
BUILD_DIR holds a Release build (tools/getsource-archive, bench/archive_to_lha,
bench/members_bench, bench/transfer_bench). WORK_DIR receives the corpora and archives (about 2.5 GB for memory).
"""
import argparse
import contextlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
BASELINE = None  # --baseline: the Release build of another commit, decoded beside ours


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def cpu_seconds(command):
    """User plus system CPU time of one run of command. The decoders are single-threaded, so CPU
    time compares them fairly even while other work shares the machine."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), command)
    return usage.ru_utime + usage.ru_stime


def medians(commands, runs):
    """Runs the commands interleaved, runs times each; returns each one's median CPU seconds."""
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            samples[name].append(cpu_seconds(command))
    return {name: statistics.median(values) for name, values in samples.items()}


def peak_rss_kib(command):
    """Peak resident memory of command alone, in KiB, as GNU time reports it (a probe forked from
    this Python process would start out with Python's own pages)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


@contextlib.contextmanager
def realtime():
    """Wall-time figures compare programs that may use both cores. On a machine shared with other
    work, the scheduler gives each session a share of the cores whatever its threads, so such runs
    go under SCHED_FIFO (root only) to see the machine as an idle one would; each run lasts well
    under a second. The policy is set on this process, outside the time, and the program inherits
    it: started through chrt, each time would also hold chrt's own start (3.6 ms here)."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
    except PermissionError:
        yield
        return
    try:
        yield
    finally:
        os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))


def wall_seconds(commands, cwd, fresh):
    """Wall time of one run of commands in cwd, started at once, until the last ends; the folders
    fresh are emptied and written out to the disk first, outside the time."""
    for folder in fresh:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    os.sync()
    with realtime():
        start = time.perf_counter()
        children = [subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for command in commands]
        for child in children:
            child.wait()
        return time.perf_counter() - start


def wall_medians(commands, runs):
    """commands: name -> (commands run at once, cwd, fresh folders). Runs them interleaved;
    median wall seconds."""
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, (at_once, cwd, fresh) in commands.items():
            samples[name].append(wall_seconds(at_once, cwd, fresh))
    return {name: statistics.median(values) for name, values in samples.items()}


def make_corpus(work):
    corpus = os.path.join(work, "corpus")
    if not os.path.exists(os.path.join(corpus, "help-data.bin")):
        run([sys.executable, os.path.join(BENCH_DIR, "make_corpus.py"), corpus, "50"])
    return corpus, ["help-text.txt", "help-data.bin"]


def archive_of(tool, method, corpus, files, out):
    if os.path.exists(out):
        os.remove(out)
    run([tool, "create", "-m", method, out] + files, cwd=corpus)
    return out


def spread(values, digits=3):
    """Median with the lowest and highest value, as text."""
    return (f"{statistics.median(values):.{digits}f} "
            f"[{min(values):.{digits}f}-{max(values):.{digits}f}]")


def decode_corpora(work):
    """name -> (folder, file): the project's corpus in one file, and the corpora made from what
    Debian ships (bench/make_debian_corpora.py)."""
    corpus, files = make_corpus(work)
    whole = os.path.join(work, "decode", "project.bin")
    debian = os.path.join(work, "decode")
    if not os.path.exists(os.path.join(debian, "distant.txt")):
        run([sys.executable, os.path.join(BENCH_DIR, "make_debian_corpora.py"), debian])
    if not os.path.exists(whole):
        with open(whole, "wb") as out:
            for f in files:
                with open(os.path.join(corpus, f), "rb") as part:
                    shutil.copyfileobj(part, out)
    names = ("project.bin", "man.txt", "doc.txt", "bin.elf", "distant.txt")
    return {name: (debian, name) for name in names}


def bench_decode(build, work, runs, lines):
    """Per corpus: our LH5 decoder against libdeflate (the fastest deflate decoder Debian
    packages) on the same uncompressed file after gzip -9, and our decoders against lhasa on the
    very same streams. Each figure is the CPU time (user + system, from wait4) of the decoding
    process alone; the commands run interleaved, runs times."""
    tool = os.path.join(build, "tools", "getsource-archive")
    to_lha = os.path.join(build, "bench", "archive_to_lha")
    lines.append("## Decoding, by corpus\n")
    lines.append("CPU seconds of the decoding process, median [lowest-highest] of interleaved runs; "
                 "each ratio is the median of the runs' ratios [lowest-highest]. `ours` is "
                 "`getsource-archive test` on an archive of `create -m LH5` (or `-m LZH`) of the "
                 "file, libdeflate is `libdeflate-gunzip -c` of `gzip -9` of the same file, lhasa "
                 "is `lha tq` of an LHA archive holding our very streams.\n")
    baseline_lines = []
    lines.append("| corpus | bytes | ours LH5 | libdeflate | lh5 / libdeflate | lhasa lh5 | "
                 "ours LZH | lhasa lh1 | lh1 / lhasa |")
    lines.append("|---|---|---|---|---|---|---|---|---|")
    for name, (folder, file) in decode_corpora(work).items():
        path = os.path.join(folder, file)
        gz = path + ".gz"
        if not os.path.exists(gz):
            with open(gz, "wb") as out:
                subprocess.run(["gzip", "-9", "-c", path], stdout=out, check=True)
        commands = {"libdeflate": ["libdeflate-gunzip", "-c", gz]}
        if BASELINE:
            for method in ("LH5", "LZH"):
                commands[f"baseline {method}"] = [os.path.join(BASELINE, "tools",
                                                               "getsource-archive"), "test",
                                                  f"{path}-{method}.lzh"]
        for method in ("LH5", "LZH"):
            ours = archive_of(tool, method, folder, [file], f"{path}-{method}.lzh")
            theirs = f"{path}-{method}-lha.lzh"
            run([to_lha, ours, folder, theirs])
            commands[method] = [tool, "test", ours]
            commands[f"lhasa {method}"] = ["lha", "tq", theirs]
        samples = {key: [] for key in commands}
        for _ in range(runs):
            for key, command in commands.items():
                samples[key].append(cpu_seconds(command))
        lh5 = [a / b for a, b in zip(samples["LH5"], samples["libdeflate"])]
        lh1 = [a / b for a, b in zip(samples["LZH"], samples["lhasa LZH"])]
        if BASELINE:
            before = [a / b for a, b in zip(samples["baseline LH5"], samples["libdeflate"])]
            before_lh1 = [a / b for a, b in zip(samples["baseline LZH"], samples["lhasa LZH"])]
            baseline_lines.append(f"| {name} | {spread(before, 2)} | {spread(lh5, 2)} | "
                                  f"{spread(before_lh1, 2)} | {spread(lh1, 2)} |")
        lines.append(f"| {name} | {os.path.getsize(path)} | {spread(samples['LH5'])} | "
                     f"{spread(samples['libdeflate'])} | {spread(lh5)} | "
                     f"{spread(samples['lhasa LH5'])} | {spread(samples['LZH'])} | "
                     f"{spread(samples['lhasa LZH'])} | {spread(lh1)} |")
        print(lines[-1], file=sys.stderr)
    lines.append("\nGoals: lh5 / libdeflate at most 0.9 and lh1 / lhasa at most 0.25 on every corpus.\n")
    if BASELINE:
        lines.append(f"The baseline build {BASELINE} on the same archives, beside ours:\n")
        lines.append("| corpus | baseline lh5 / libdeflate | ours lh5 / libdeflate | "
                     "baseline lh1 / lhasa | ours lh1 / lhasa |")
        lines.append("|---|---|---|---|---|")
        lines.extend(baseline_lines)
        lines.append("")


def bench_encode(build, work, runs, lines):
    """Per corpus: the archive sizes of create (LH5, the default), create --best and jlha's lh5
    (Debian's jlha-utils, the lh5 encoder of a standard LHA archiver), with the speed of each of
    our creates by its CPU time (single-threaded, so that other work on the machine does not
    slow the figure), median of runs interleaved; then the same for lh1 (`-m LZH`), the
    --best streams of both lhasa must read back to the file."""
    tool = os.path.join(build, "tools", "getsource-archive")
    to_lha = os.path.join(build, "bench", "archive_to_lha")
    lines.append("## Encoding size and speed, by corpus\n")
    lines.append("`create -m LH5` (the default) and `create --best` of each file alone, against "
                 "`jlha cqo5`; MB/s of input per CPU second, median [lowest-highest] of the runs.\n")
    lines.append("| corpus | bytes | default | default MB/s | --best | --best MB/s | jlha lh5 | "
                 "--best / jlha | --best / default | default / jlha |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|")
    lh1_lines = ["\n`create -m LZH` (lh1) and `create -m LZH --best` of the same files; lhasa "
                 "(`lha t`) checks every --best archive, lh5 and lh1.\n",
                 "| corpus | lh1 default | lh1 default MB/s | lh1 --best | lh1 --best MB/s | "
                 "--best / default | --best / jlha lh5 |",
                 "|---|---|---|---|---|---|---|"]
    keys = ("default", "best", "jlha", "lh1", "lh1best")
    for name, (folder, file) in decode_corpora(work).items():
        size = os.path.getsize(os.path.join(folder, file))
        out = {key: os.path.join(work, f"encode-{key}.lzh") for key in keys}
        for path in out.values():
            if os.path.exists(path):
                os.remove(path)
        run(["jlha", "cqo5", out["jlha"], file], cwd=folder)
        path = os.path.join(folder, file)
        commands = {"default": [tool, "create", "-m", "LH5", out["default"], path],
                    "best": [tool, "create", "--best", out["best"], path],
                    "lh1": [tool, "create", "-m", "LZH", out["lh1"], path],
                    "lh1best": [tool, "create", "--best", "-m", "LZH", out["lh1best"], path]}
        speeds = {key: [] for key in commands}
        for _ in range(runs):
            for key, command in commands.items():
                if os.path.exists(out[key]):
                    os.remove(out[key])
                speeds[key].append(size / 1e6 / cpu_seconds(command))
        for key in ("best", "lh1best"):
            lha = os.path.join(work, f"encode-{key}.lha")
            run([to_lha, out[key], folder, lha])
            run(["lha", "tq", lha])
        sizes = {key: os.path.getsize(path) for key, path in out.items()}
        lines.append(f"| {name} | {size} | {sizes['default']} | {spread(speeds['default'], 1)} | "
                     f"{sizes['best']} | {spread(speeds['best'], 1)} | {sizes['jlha']} | "
                     f"{sizes['best'] / sizes['jlha']:.4f} | {sizes['best'] / sizes['default']:.4f} | "
                     f"{sizes['default'] / sizes['jlha']:.4f} |")
        print(lines[-1], file=sys.stderr)
        lh1_lines.append(f"| {name} | {sizes['lh1']} | {spread(speeds['lh1'], 1)} | "
                         f"{sizes['lh1best']} | {spread(speeds['lh1best'], 1)} | "
                         f"{sizes['lh1best'] / sizes['lh1']:.4f} | "
                         f"{sizes['lh1best'] / sizes['jlha']:.4f} |")
        print(lh1_lines[-1], file=sys.stderr)
    lines.extend(lh1_lines)
    lines.append("\nGoals: --best at most 0.96 of jlha on every corpus at 2 MB/s or more; the "
                 "default at 30 MB/s or more.\n")


def bench_memory(build, work, runs, lines):
    tool = os.path.join(build, "tools", "getsource-archive")
    corpus, files = make_corpus(work)
    big = os.path.join(work, "big")
    os.makedirs(big, exist_ok=True)
    copies = 0
    total = 0
    while total < 1 << 30:
        for f in files:
            target = os.path.join(big, f"part{copies:02d}-{f}")
            if not os.path.exists(target):
                shutil.copyfile(os.path.join(corpus, f), target)
            total += os.path.getsize(target)
        copies += 1
    archive = archive_of(tool, "LH5", big, sorted(os.listdir(big)), os.path.join(work, "big-LH5.lzh"))
    out = os.path.join(work, "big-out")
    peaks = []
    for _ in range(max(1, runs // 5)):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        peaks.append(peak_rss_kib([tool, "extract", "-j", "2", "-C", out, archive]))
    shutil.rmtree(out, ignore_errors=True)
    lines.append("## Memory\n")
    lines.append(f"Peak resident memory of `getsource-archive extract -j 2` on an LH5 archive of {total} expanded bytes:")
    lines.append(f"{max(peaks) / 1024:.1f} MiB (goal: under 32 MiB).\n")
    bench_member_memory(build, work, lines)


def bench_member_memory(build, work, lines):
    """Peak memory per member of an archive of 1,000,000 one-byte members (names like
    f17\\m123456.txt, 256 folders) beyond the same run's on 10,000 members: the file list alone
    (members_bench write, then list), the tool's test of that archive, and the program's decompression service
    expanding 200,000 of them (the list of names, then the list of the paths written)."""
    program = os.path.join(build, "bench", "members_bench")
    tool = os.path.join(build, "tools", "getsource-archive")

    def name_bytes(count):
        return sum(len(f"f{i % 256}\\m{i}.txt") for i in range(count)) / count

    def per_member(command_of, small, large):
        peaks = {count: peak_rss_kib(command_of(count)) for count in (small, large)}
        return (peaks[large] - peaks[small]) * 1024 / (large - small)

    for count in (10000, 1000000):
        run([program, work, str(count), "write"])
    listed = per_member(lambda n: [program, work, str(n), "list"], 10000, 1000000)
    tested = per_member(lambda n: [tool, "test", os.path.join(work, f"members-{n}.lzh")], 10000, 1000000)
    for count in (10000, 1000000):
        os.remove(os.path.join(work, f"members-{count}.lzh"))
    expanded = per_member(lambda n: [program, work, str(n)], 10000, 200000)
    name = name_bytes(1000000)
    target = len(os.path.join(work, "members-200000-out")) + 1
    lines.append("Peak resident memory per member (archives of one-byte members, names of "
                 f"{name:.1f} bytes on average):\n")
    lines.append("| run | bytes per member | beyond the name | goal |")
    lines.append("|---|---|---|---|")
    lines.append(f"| file list alone (1,000,000 members) | {listed:.0f} | {listed - name:.0f} | at most 40 |")
    lines.append(f"| `getsource-archive test` (1,000,000 members) | {tested:.0f} | {tested - name:.0f} | |")
    lines.append(f"| program's expansion (200,000 members; also keeps the paths written, "
                 f"{target} bytes longer than the names) | {expanded:.0f} | {expanded - name:.0f} | |\n")


def bench_members(build, work, runs, lines):
    """Expansion by the program's decompression service of 25,000 and of 100,000 small members:
    CPU and wall time of the expansion alone (members_bench measures inside the process). Linear
    work makes the ratio about 4; a search of the whole list per member would make it about 16."""
    program = os.path.join(build, "bench", "members_bench")
    counts = (25000, 100000)
    samples = {count: [] for count in counts}
    for _ in range(runs):
        for count in counts:
            out = subprocess.run([program, work, str(count)], check=True, stdout=subprocess.PIPE, text=True)
            _, cpu, wall = out.stdout.split()
            samples[count].append((float(cpu), float(wall)))
    cpu = {count: statistics.median(s[0] for s in samples[count]) for count in counts}
    wall = {count: statistics.median(s[1] for s in samples[count]) for count in counts}
    lines.append("## Expansion of many members (plain members of a few bytes, 256 folders)\n")
    lines.append("| members | CPU s | wall s | CPU per member (µs) |")
    lines.append("|---|---|---|---|")
    for count in counts:
        lines.append(f"| {count} | {cpu[count]:.3f} | {wall[count]:.3f} | {cpu[count] / count * 1e6:.1f} |")
    lines.append(f"\nCPU time 100,000 / 25,000 members: {cpu[100000] / cpu[25000]:.2f} "
                 "(linear: about 4).\n")


def bench_script(name):
    """A benchmark run by a script of bench/ that prints its own section."""
    def bench(build, work, runs, lines):
        script = os.path.join(BENCH_DIR, name)
        result = subprocess.run([script, build, work, str(runs)], check=True, stdout=subprocess.PIPE, text=True)
        lines.append(result.stdout)
    return bench


def bench_startup(build, work, runs, lines):
    """Start-up against curl and a bare Qt program (startup_bench.py prints its own section)."""
    script = os.path.join(BENCH_DIR, "startup_bench.py")
    result = subprocess.run([sys.executable, script, build, work, str(max(runs, 15))], check=True,
                            stdout=subprocess.PIPE, text=True)
    lines.append(result.stdout)


def bench_parallel(build, work, runs, lines):
    """extract -j 2 against -j 1 on an archive of 8 LH5 members of 6 MB each (the corpus cut in
    eight), wall time."""
    tool = os.path.join(build, "tools", "getsource-archive")
    corpus, files = make_corpus(work)
    parts = os.path.join(work, "parts")
    os.makedirs(parts, exist_ok=True)
    data = b"".join(open(os.path.join(corpus, f), "rb").read() for f in files)
    for i in range(8):
        with open(os.path.join(parts, f"part{i}.bin"), "wb") as out:
            out.write(data[i * 6_000_000:(i + 1) * 6_000_000])
    archive = archive_of(tool, "LH5", parts, sorted(os.listdir(parts)), os.path.join(work, "parts-LH5.lzh"))
    out, other = os.path.join(work, "parts-out"), os.path.join(work, "parts-out2")

    def extract(jobs, folder):
        return [tool, "extract", "-j", jobs, "-C", folder, archive]
    # Two -j 1 runs at once show what a second core gives this work at the time, from outside
    # the program: on a shared machine it is often well short of twice as much.
    times = wall_medians({"1": ([extract("1", out)], work, [out]),
                          "2": ([extract("2", out)], work, [out]),
                          "1+1": ([extract("1", out), extract("1", other)], work, [out, other])},
                         runs)
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(other, ignore_errors=True)
    lines.append("## Extraction on two threads (8 LH5 members of 6 MB)\n")
    lines.append("| -j 1 (wall s) | -j 2 (wall s) | -j 1 / -j 2 | goal | two -j 1 at once (wall s) "
                 "| 2 x -j 1 / two at once |")
    lines.append("|---|---|---|---|---|---|")
    lines.append(f"| {times['1']:.3f} | {times['2']:.3f} | {times['1'] / times['2']:.2f} | at least 1.7 "
                 f"| {times['1+1']:.3f} | {2 * times['1'] / times['1+1']:.2f} |\n")


def make_small_files(work):
    """3,000 text files of 96 bytes (288 KB) in 30 folders."""
    root = os.path.join(work, "small")
    if os.path.exists(os.path.join(root, "lesson29", "item2999.txt")):
        return root
    words = "the of and to in is that for it as with was on be by this are or from at".split()
    rnd = random.Random(3)
    for i in range(3000):
        folder = os.path.join(root, f"lesson{i // 100:02d}")
        os.makedirs(folder, exist_ok=True)
        text = ""
        while len(text) < 96:
            text += rnd.choice(words) + " "
        with open(os.path.join(folder, f"item{i:04d}.txt"), "w") as out:
            out.write(text[:96])
    return root


def bench_smallfiles(build, work, runs, lines):
    """Extraction of 3,000 small files against lhasa's of the same streams (wall time), and the
    LH5 create of them per member."""
    tool = os.path.join(build, "tools", "getsource-archive")
    to_lha = os.path.join(build, "bench", "archive_to_lha")
    small = make_small_files(work)
    archive = os.path.join(work, "small-LH5.lzh")
    # A folder given to create names its files relative to it: lesson00/item0000.txt.
    create = wall_medians({"create": ([[tool, "create", "-m", "LH5", archive, small]], work,
                                      [os.path.join(work, "small-create")])}, runs)["create"]
    theirs = os.path.join(work, "small-lha.lzh")
    run([to_lha, archive, small, theirs])
    out = os.path.join(work, "small-out")
    times = wall_medians({"ours": ([[tool, "extract", archive]], out, [out]),
                          "ours -j 1": ([[tool, "extract", "-j", "1", archive]], out, [out]),
                          "lhasa": ([["lha", "xq", theirs]], out, [out])}, runs)
    shutil.rmtree(out, ignore_errors=True)
    lines.append("## Many small files (3,000 files of 96 bytes in 30 folders, LH5)\n")
    lines.append("| figure | ours (wall s) | lhasa (wall s) | ours / lhasa | goal |")
    lines.append("|---|---|---|---|---|")
    for name, label in (("ours", "extract"), ("ours -j 1", "extract -j 1")):
        lines.append(f"| {label} | {times[name]:.3f} | {times['lhasa']:.3f} | "
                     f"{times[name] / times['lhasa']:.2f} | at most 0.5 |")
    lines.append(f"\nLH5 create of the 3,000 files: {create:.3f} s wall, {create / 3000 * 1000:.3f} ms per "
                 "member (goal: at most 0.1 ms).\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("results")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="a Release build dir of another commit: decode also "
                        "times its LH5 decoder on the same archives")
    parser.add_argument("--only", default="decode,encode,memory,members,transfer,smb,parallel,smallfiles,startup")
    args = parser.parse_args()
    global BASELINE
    BASELINE = args.baseline and os.path.abspath(args.baseline)
    os.makedirs(args.work, exist_ok=True)
    lines = [f"# Benchmark results\n\n{time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, medians of {args.runs} runs.\n"]
    benches = {"decode": bench_decode, "encode": bench_encode, "memory": bench_memory,
               "members": bench_members, "transfer": bench_script("transfer_bench.sh"),
               "smb": bench_script("smb_bench.sh"), "parallel": bench_parallel,
               "smallfiles": bench_smallfiles, "startup": bench_startup}
    for name in args.only.split(","):
        benches[name](args.build, args.work, args.runs, lines)
        print(f"{name}: done", file=sys.stderr)
    with open(args.results, "w") as out:
        out.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
