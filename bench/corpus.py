#!/usr/bin/env python3
"""Makes the benchmark corpus from a fixed seed, in the directory given.

    corpus.py DIR           the files of the speed table
    corpus.py --scale DIR   the directories of the scaling table

Files (DOS 8.3 names): TEXT1/16/64.TXT text-like, BIN1/16/64.BIN program-like
binary, RUNS16.DAT long runs of one byte, RANDOM16.DAT random bytes,
MARKS16.DAT bytes mostly 0x90, and SMALL/ with 2000 files of 1 to 8 KB; and
from this machine's own files, HDRS1/64.TXT real text (the C++ standard
headers concatenated, over again) and CODE1/64.BIN machine code (slices of
the code of the shared libraries), with SKEW1/64.DAT bytes of a skewed
distribution, where squeezing wins.

For scaling: F1000/, F4000/, F16000/ with that many files of 1 to 8 KB
(F00000.TXT, F00001.BIN, ...), G1000/ ... G16000/ with as many other (empty)
files, MILLION.HLP, a help file of 1,000,000 stored entries of one byte each
(E000000 ... E999999), and ONEBYTE/ with 10,000 files of one byte, the same
as the entries E000000, E000100, ... of it.
"""
import glob
import os
import random
import re
import shutil
import struct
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


def repeated(pieces, size):
    """The pieces one after the other, over again, cut at `size` bytes."""
    out, total = [], 0
    while total < size:
        for piece in pieces:
            out.append(piece)
            total += len(piece)
            if total >= size:
                break
    return b"".join(out)[:size]


def standard_headers():
    """The files of the newest C++ standard headers of the system, by path."""
    roots = sorted(glob.glob("/usr/include/c++/*"), key=lambda d: [int(x) for x in re.findall(r"\d+", d)] or [0])
    if not roots:
        sys.exit("corpus: no C++ standard headers under /usr/include/c++ (apt-get install g++)")
    paths = []
    for d, _, names in os.walk(roots[-1]):
        paths += [os.path.join(d, n) for n in names]
    pieces = []
    for path in sorted(paths):
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                pieces.append(f.read())
    return pieces


def text_section(path):
    """The .text section of an ELF64 shared library, or b''."""
    with open(path, "rb") as f:
        elf = f.read()
    if elf[:5] != b"\x7fELF\x02":
        return b""
    shoff, = struct.unpack_from("<Q", elf, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x3A)
    if shoff == 0 or shstrndx >= shnum:
        return b""

    def section(i):
        _, _, _, _, off, size = struct.unpack_from("<IIQQQQ", elf, shoff + i * shentsize)
        name, = struct.unpack_from("<I", elf, shoff + i * shentsize)
        return name, off, size

    _, str_off, _ = section(shstrndx)
    for i in range(shnum):
        name, off, size = section(i)
        if elf[str_off + name:str_off + name + 6] == b".text\0":
            return elf[off:off + size]
    return b""


def machine_code():
    """Up to 1 MiB of the code of each shared library of the system, by name."""
    pieces = []
    for path in sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*") + glob.glob("/usr/lib/*-linux-gnu*/*.so*")):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        try:
            code = text_section(path)
        except (OSError, struct.error):
            continue
        if len(code) >= 64 * 1024:
            pieces.append(code[:MIB])
    if not pieces:
        sys.exit("corpus: no shared libraries found")
    return pieces


def skewed(rng, size):
    # Bytes drawn independently, byte k 0.92 times as often as byte k - 1:
    # few strings repeat, so squeezing beats crunching at any size (from 1
    # in a thousand on, a weight of the tree is capped, and the most common
    # bytes then weigh the same).
    weights = [0.92 ** k for k in range(256)]
    symbols = list(range(256))
    out = []
    for _ in range(0, size, MIB):
        out.append(bytes(rng.choices(symbols, weights, k=MIB)))
    return b"".join(out)[:size]


SCALE_SIZES = (1000, 4000, 16000)
MILLION = 1_000_000
MILLION_EVERY = 100   # the entries of MILLION.HLP that ONEBYTE/ holds


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def million_entries(path):
    """A help file in the extended layout: preamble, 1,000,000 entries stored
    (method 2) of one byte each, the end mark."""
    date = ((2024 - 1980) << 9) | (1 << 5) | 1
    crcs = [crc16(bytes([b])) for b in range(256)]
    with open(path, "wb") as f:
        f.write(b"MILLION.HLP 01/01/2024 00:00\r\n1\r\n0\r\n")
        out = []
        for i in range(MILLION):
            byte = ord("A") + i % 26
            name = f"E{i:06d}".encode().ljust(13, b"\0")
            desc = bytes([byte]).ljust(54, b"\0")
            out.append(b"\x1a\x02" + name + struct.pack("<iHHHih", 1, date, 0, crcs[byte], 1, 0)
                       + desc + struct.pack("<i", 1) + bytes([byte]))
            if len(out) == 10000:
                f.write(b"".join(out))
                out = []
        f.write(b"".join(out) + b"\x1a\x00")


def scale_corpus(dest):
    os.makedirs(dest, exist_ok=True)
    rng = random.Random(19)
    text = text_like(rng, 2 * MIB)
    data = binary(rng, 2 * MIB)
    for n in SCALE_SIZES:
        files, others = os.path.join(dest, f"F{n}"), os.path.join(dest, f"G{n}")
        if os.path.exists(files) and os.path.exists(others):
            continue
        for d in (files, others):
            shutil.rmtree(d + ".PART", ignore_errors=True)
            os.makedirs(d + ".PART")
        for i in range(n):
            size = rng.randint(1024, 8192)
            pool = text if i % 2 == 0 else data
            at = rng.randint(0, len(pool) - size)
            with open(os.path.join(files + ".PART", f"F{i:05d}.{('TXT', 'BIN')[i % 2]}"), "wb") as f:
                f.write(pool[at:at + size])
            open(os.path.join(others + ".PART", f"G{i:05d}.TXT"), "wb").close()
        for d in (files, others):
            shutil.rmtree(d, ignore_errors=True)
            os.rename(d + ".PART", d)
    onebyte = os.path.join(dest, "ONEBYTE")
    if not os.path.exists(os.path.join(dest, "MILLION.HLP")):
        million_entries(os.path.join(dest, "MILLION.HLP.PART"))
        os.rename(os.path.join(dest, "MILLION.HLP.PART"), os.path.join(dest, "MILLION.HLP"))
    if not os.path.exists(onebyte):
        shutil.rmtree(onebyte + ".PART", ignore_errors=True)
        os.makedirs(onebyte + ".PART")
        for i in range(0, MILLION, MILLION_EVERY):
            with open(os.path.join(onebyte + ".PART", f"E{i:06d}"), "wb") as f:
                f.write(bytes([ord("A") + i % 26]))
        os.rename(onebyte + ".PART", onebyte)


def main():
    if sys.argv[1] == "--scale":
        scale_corpus(sys.argv[2])
        return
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
    headers = standard_headers()
    code = machine_code()
    # A seed of their own, so that the files above stay as they were.
    skew_rng = random.Random(19900311)
    for mib in (1, 64):
        files[f"HDRS{mib}.TXT"] = repeated(headers, mib * MIB)
        files[f"CODE{mib}.BIN"] = repeated(code, mib * MIB)
        files[f"SKEW{mib}.DAT"] = skewed(skew_rng, mib * MIB)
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
