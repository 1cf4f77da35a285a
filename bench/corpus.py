#!/usr/bin/env python3
"""Makes the benchmark corpus from a fixed seed, in the directory given.

Files (DOS 8.3 names): TEXT1/16/64.TXT text-like, BIN1/16/64.BIN program-like
binary, RUNS16.DAT long runs of one byte, RANDOM16.DAT random bytes,
MARKS16.DAT bytes mostly 0x90, and SMALL/ with 2000 files of 1 to 8 KB.
"""
import os
import random
import sys

MIB = 1 << 20
WORDS = ("the of and to a in help file entry is that for it with as topic press key screen command "
         "name data page line Esc PgDn 0x1A configuration diskette directory").split()


def text_like(rng, size):
    weights = [0.85 ** i for i in range(len(WORDS))]
    out = []
    total = 0
    while total < size:
        words = rng.choices(WORDS, weights, k=4096)
        lines = []
        i = 0
        while i < len(words):
            n = rng.randint(3, 14)
            indent = " " * (rng.randint(0, 12) if rng.random() < 0.3 else 0)
            lines.append(indent + " ".join(words[i:i + n]) + ".\r\n")
            i += n
        chunk = "".join(lines).encode()
        out.append(chunk)
        total += len(chunk)
    return b"".join(out)[:size]


def binary(rng, size):
    out = []
    total = 0
    counter = 0
    while total < size:
        n = rng.randint(16, 2048)
        kind = rng.randint(0, 7)
        if kind <= 3:
            b = rng.randbytes(n)
        elif kind == 4:
            b = bytes(n)
        elif kind == 5:
            b = b"\xff" * n
        elif kind == 6:
            words = []
            for _ in range(n // 4):
                words.append((counter & 0xFFFFFFFF).to_bytes(4, "little"))
                counter += 3
            b = b"".join(words)
        else:
            r = rng.randbytes(n)
            b = bytes(r[i] if i % 3 == 0 else 0x90 for i in range(n))
        out.append(b)
        total += len(b)
    return b"".join(out)[:size]


def runs(rng, size):
    out = []
    total = 0
    while total < size:
        b = bytes([rng.randint(0, 255)]) * rng.randint(200, 5000)
        out.append(b)
        total += len(b)
    return b"".join(out)[:size]


def marks(rng, size):
    # Mostly 0x90, now and then another byte: every marker is escaped.
    r = rng.randbytes(size)
    return bytes(0x90 if x < 224 else x for x in r)


def main():
    dest = sys.argv[1]
    os.makedirs(dest, exist_ok=True)
    rng = random.Random(19900310)
    files = {}
    for mib in (1, 16, 64):
        files[f"TEXT{mib}.TXT"] = text_like(rng, mib * MIB)
        files[f"BIN{mib}.BIN"] = binary(rng, mib * MIB)
    files["RUNS16.DAT"] = runs(rng, 16 * MIB)
    files["RANDOM16.DAT"] = rng.randbytes(16 * MIB)
    files["MARKS16.DAT"] = marks(rng, 16 * MIB)
    for name, data in files.items():
        with open(os.path.join(dest, name), "wb") as f:
            f.write(data)
    small = os.path.join(dest, "SMALL")
    os.makedirs(small, exist_ok=True)
    for i in range(2000):
        size = rng.randint(1024, 8192)
        data = text_like(rng, size) if i % 2 == 0 else binary(rng, size)
        with open(os.path.join(small, f"F{i:04d}.{('TXT', 'BIN')[i % 2]}"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
