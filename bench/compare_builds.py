#!/usr/bin/env python3
"""Extraction wall time of two builds side by side, interleaved (medians of RUNS): the 3,000
small files of the smallfiles benchmark and the 8 LH5 members of 6 MB of the parallel one, each
with the default threads and -j 1 (and -j 8 for the large members).

usage: compare_builds.py OLD_BUILD NEW_BUILD WORK_DIR [RUNS]
Each BUILD_DIR holds a Release build of tools/getsource-archive; WORK_DIR receives the inputs.
"""
import os
import sys

import bench


def main():
    old, new, work = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    tools = {name: os.path.join(build, "tools", "getsource-archive")
             for name, build in (("old", old), ("new", new))}
    small = bench.make_small_files(work)
    archives = {"small": os.path.join(work, "small-LH5.lzh"), "large": os.path.join(work, "parts-LH5.lzh")}
    if not os.path.exists(archives["small"]):
        bench.run([tools["new"], "create", "-m", "LH5", archives["small"], small])
    if not os.path.exists(archives["large"]):
        corpus, files = bench.make_corpus(work)
        parts = os.path.join(work, "parts")
        os.makedirs(parts, exist_ok=True)
        data = b"".join(open(os.path.join(corpus, f), "rb").read() for f in files)
        for i in range(8):
            with open(os.path.join(parts, f"part{i}.bin"), "wb") as out:
                out.write(data[i * 6_000_000:(i + 1) * 6_000_000])
        bench.archive_of(tools["new"], "LH5", parts, sorted(os.listdir(parts)), archives["large"])
    commands = {}
    for kind, archive in archives.items():
        out = os.path.join(work, f"{kind}-out")
        for jobs in ("default", "1") + (("8",) if kind == "large" else ()):
            for name, tool in tools.items():
                args = [tool, "extract"] + ([] if jobs == "default" else ["-j", jobs]) + ["-C", out, archive]
                commands[(kind, jobs, name)] = ([args], work, [out])
    times = bench.wall_medians(commands, runs)
    print("| archive | threads | old (ms) | new (ms) | new / old |")
    print("|---|---|---|---|---|")
    for (kind, jobs, name), seconds in times.items():
        if name == "old":
            newer = times[(kind, jobs, "new")]
            print(f"| {kind} | {jobs} | {seconds * 1000:.1f} | {newer * 1000:.1f} | {newer / seconds:.2f} |")


if __name__ == "__main__":
    main()
