#!/usr/bin/python3
"""Checks `tonecast --list` against a UEF tape read here on its own: the
blocks in the data of its 0x0100 chunks, taken end to end, grouped into files
(a file starts at block 0 or at a new name), each with its name, addresses,
length, number of blocks and lock flag.

Usage: check-catalogue.py TONECAST TAPE.uef
"""
import gzip
import subprocess
import sys


def crc(data):
    value = 0
    for byte in data:
        value ^= byte << 8
        for _ in range(8):
            value = (value << 1) ^ 0x1021 if value & 0x8000 else value << 1
            value &= 0xFFFF
    return value


def framed_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:10] != b"UEF File!\0":
        sys.exit("not a UEF file: " + path)
    stream, at = bytearray(), 12
    while at + 6 <= len(data):
        chunk = int.from_bytes(data[at:at + 2], "little")
        length = int.from_bytes(data[at + 2:at + 6], "little")
        if chunk == 0x0100:
            stream += data[at + 6:at + 6 + length]
        at += 6 + length
    return bytes(stream)


def blocks(stream):
    found, at = [], 0
    while at < len(stream):
        if stream[at] != 0x2A:
            at += 1
            continue
        end = stream.find(b"\0", at + 1, at + 12)
        fields = end + 1
        if end <= at + 1 or fields + 19 > len(stream):
            at += 1
            continue
        header = stream[at + 1:fields + 17]
        if crc(header) != int.from_bytes(stream[fields + 17:fields + 19], "big"):
            at += 1
            continue
        field = lambda offset, size: int.from_bytes(stream[fields + offset:fields + offset + size], "little")
        found.append({"name": stream[at + 1:end].decode("latin-1"), "load": field(0, 4), "exec": field(4, 4),
                      "number": field(8, 2), "length": field(10, 2), "flag": field(12, 1)})
        at = fields + 19 + (field(10, 2) + 2 if field(10, 2) else 0)
    return found


def files(found):
    grouped = []
    for i, block in enumerate(found):
        if i == 0 or block["number"] == 0 or block["name"] != found[i - 1]["name"]:
            grouped.append([])
        grouped[-1].append(block)
    return grouped


def printable(name):
    shown = "".join(c for c in name if 0x20 <= ord(c) < 0x7F)
    return shown or "(no name)"


def main():
    tonecast, tape = sys.argv[1], sys.argv[2]
    found = blocks(framed_bytes(tape))
    if not found:
        sys.exit("FAIL: no blocks in " + tape + ": a pass would prove nothing")
    expected = []
    for blocks_of_file in files(found):
        first = blocks_of_file[0]
        expected.append((printable(first["name"]), "%08X" % first["load"], "%08X" % first["exec"],
                         "%06X" % sum(b["length"] for b in blocks_of_file), str(len(blocks_of_file)),
                         "locked" if any(b["flag"] & 1 for b in blocks_of_file) else "-"))
    run = subprocess.run([tonecast, "--list", tape], capture_output=True, text=True, check=False)
    lines = run.stdout.splitlines()
    if run.returncode != 0 or not lines or not lines[-1].startswith("Tape "):
        sys.exit("FAIL: tonecast --list exited %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
    listed = []
    for line in lines[1:-1]:
        if line.startswith("  !"):
            continue
        # The name is the first 10 columns; the rest are separated by spaces.
        rest = line[10:].split()
        listed.append((line[:10].rstrip(), rest[0], rest[1], rest[2], rest[3], rest[5]))
    total = "%d blocks" % len(found)
    if listed != expected or not lines[-1].endswith(total):
        print("FAIL: the catalogue of %s differs" % tape)
        for want, got in zip(expected + [None] * len(listed), listed + [None] * len(expected)):
            if want or got:
                print(("   " if want == got else "!! ") + "expected %s, listed %s" % (want, got))
        print("last line: %r, expected to end %r" % (lines[-1], total))
        sys.exit(1)
    print("%s: %d files and %d blocks listed as the tape holds them" % (tape, len(expected), len(found)))


main()
