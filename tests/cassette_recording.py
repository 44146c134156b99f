#!/usr/bin/python3
"""Records a tape as a real cassette would be: tonecast plays it into a WAV,
the cassette model puts that through a deck and a sound card with a moderate
share of faults (20 dB signal to noise, 0.5 % wow, 3 % fast, upside down,
6 dB of level drift), and tonecast lists the recording.  Every file of the
tape must be listed as the tape lists it, with as many blocks, and at least as many of them must read
with valid CRCs from the recording as hold on the tape (a recording's block
finder follows the speed, and may read a block that the tape's could not).

Usage: cassette_recording.py TONECAST CASSETTE_MODEL TAPE [MODEL_OPTION...]
"""

import os
import re
import subprocess
import sys
import tempfile

MODERATE = ["--snr", "20", "--wow", "0.5", "--speed", "3", "--invert", "1", "--drift", "6"]
FILE_LINE = re.compile(r"^(\S.{9})  ([0-9A-F]{8})  ([0-9A-F]{8})  ([0-9A-F]{6})  +(\d+)  +\d+:\d\d  (\S+)$")
READ = re.compile(r"^Recording  .*  (\d+) of (\d+) blocks read$")


def run(arguments, cwd):
    done = subprocess.run(arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"FAIL: {' '.join(arguments)} exited {done.returncode}: {done.stdout}{done.stderr}")
    return done.stdout.splitlines()


def files(lines):
    """The files a catalogue lists, without where each starts."""
    return [match.groups() for match in map(FILE_LINE.match, lines) if match]


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    tonecast, model, tape = sys.argv[1:4]
    options = sys.argv[4:] or MODERATE
    with tempfile.TemporaryDirectory() as directory:
        run([tonecast, os.path.abspath(tape), "wav", "played.wav"], directory)
        run([model] + options + ["played.wav", "recorded.wav"], directory)
        on_tape = run([tonecast, "--list", os.path.abspath(tape)], directory)
        recorded = run([tonecast, "--list", "recorded.wav"], directory)
    print("\n".join(recorded))
    faults = []
    if files(recorded) != files(on_tape):
        faults.append("the recording lists other files than the tape")
    blocks = sum(int(file[4]) for file in files(on_tape))
    damaged = sum("its data is damaged" in line for line in on_tape)
    read = READ.match(recorded[-1])
    if read is None:
        faults.append("no line of the recording's figures")
    elif int(read.group(1)) < blocks - damaged:
        faults.append(f"{read.group(1)} blocks read from the recording, {blocks - damaged} intact on the tape")
    for fault in faults:
        print(f"FAIL: {tape}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
