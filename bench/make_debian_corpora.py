#!/usr/bin/env python3
"""Writes decoding corpora from what a Debian system ships, one file each, at most 32 MiB:

  man.txt       the manual pages under /usr/share/man, decompressed, in name order
  doc.txt       the files under /usr/share/doc, .gz ones decompressed, in name order
  bin.elf       the ELF programs of /usr/bin, in name order
  distant.txt   4 KiB pieces of the manual pages, each followed by 2-10 KiB of random bytes: the
                text's repeats lie further back than the 8 KiB lh5 window, within deflate's 32 KiB

usage: make_debian_corpora.py OUTDIR
The same installed packages give the same bytes.
"""
import gzip
import os
import random
import sys

LIMIT = 32 * 1024 * 1024


def files_under(root):
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def contents(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                return f.read()
        with open(path, "rb") as f:
            return f.read()
    except (OSError, EOFError):
        return b""


def gather(paths, accept=lambda data: True):
    out = bytearray()
    for path in paths:
        data = contents(path)
        if accept(data):
            out += data[:LIMIT - len(out)]
        if len(out) >= LIMIT:
            break
    return bytes(out)


def distant(text):
    rng = random.Random(20261219)
    out = bytearray()
    for start in range(0, len(text), 4096):
        out += text[start:start + 4096]
        out += rng.randbytes(rng.randint(2048, 10240))
        if len(out) >= LIMIT:
            break
    return bytes(out[:LIMIT])


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    man = gather(path for path in files_under("/usr/share/man") if path.endswith(".gz"))
    corpora = {
        "man.txt": man,
        "doc.txt": gather(files_under("/usr/share/doc")),
        "bin.elf": gather(files_under("/usr/bin"), lambda data: data.startswith(b"\x7fELF")),
        "distant.txt": distant(man),
    }
    for name, data in corpora.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
