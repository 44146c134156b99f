#!/usr/bin/python3
"""Measures how many blocks tonecast reads from recordings of real cassettes
as the cassette gets worse: each tape is played into a WAV, put through the
cassette model (tests/CassetteModel.cpp) and listed, and the blocks read with
valid CRCs are counted from the last line of the list.  Prints three
Markdown tables for docs/recordings.md: blocks read at each signal-to-noise
ratio (with 0.5 % wow, 3 % fast, upside down and 6 dB of drift), and at
each speed error, at 20 dB and at 12 dB.

  bench/recording_tables.py TONECAST CASSETTE_MODEL TAPE...
"""

import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SNRS = [30, 25, 20, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3]
SPEEDS = list(range(-5, 6))
SPEED_SNRS = [20, 12]
READ = re.compile(r"(\d+) of (\d+) blocks read$")


def blocks_read(tonecast, model, played, options, directory, name):
    recorded = os.path.join(directory, name + ".wav")
    subprocess.run([model] + options + [played, recorded], check=True)
    listed = subprocess.run([tonecast, "--list", recorded], capture_output=True, text=True).stdout.splitlines()
    os.unlink(recorded)
    match = READ.search(listed[-1]) if listed else None
    return int(match.group(1)) if match else 0


def play(tonecast, tape, played):
    subprocess.run([tonecast, tape, "wav", played], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    tonecast, model, tapes = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = {}
    base = ["--wow", "0.5", "--invert", "1", "--drift", "6"]
    settings = [base + ["--speed", "3", "--snr", str(snr)] for snr in SNRS]
    settings += [base + ["--snr", str(snr), "--speed", str(speed)] for snr in SPEED_SNRS for speed in SPEEDS]
    with tempfile.TemporaryDirectory() as directory, ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        played = [os.path.join(directory, f"{number}.wav") for number in range(len(tapes))]
        list(pool.map(lambda pair: play(tonecast, *pair), zip(tapes, played)))
        jobs = {tape: [pool.submit(blocks_read, tonecast, model, played[number], options, directory,
                                   f"{number}-{index}") for index, options in enumerate(settings)]
                for number, tape in enumerate(tapes)}
        for tape in tapes:
            listed = subprocess.run([tonecast, "--list", tape], capture_output=True, text=True).stdout.splitlines()
            total = int(re.search(r"(\d+) blocks$", listed[-1]).group(1))
            rows[tape] = (total, [job.result() for job in jobs[tape]])
    name = lambda tape: os.path.splitext(os.path.basename(tape))[0]
    print("| Tape | Blocks | " + " | ".join(f"{snr} dB" for snr in SNRS) + " |")
    print("|---|---|" + "---|" * len(SNRS))
    for tape, (total, read) in rows.items():
        print(f"| {name(tape)} | {total} | " + " | ".join(str(n) for n in read[:len(SNRS)]) + " |")
    for number, snr in enumerate(SPEED_SNRS):
        first = len(SNRS) + number * len(SPEEDS)
        print()
        print(f"At {snr} dB:")
        print()
        print("| Tape | Blocks | " + " | ".join(f"{speed:+d} %" if speed else "0 %" for speed in SPEEDS) + " |")
        print("|---|---|" + "---|" * len(SPEEDS))
        for tape, (total, read) in rows.items():
            print(f"| {name(tape)} | {total} | " + " | ".join(str(n) for n in read[first:first + len(SPEEDS)]) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
