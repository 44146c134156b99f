#!/usr/bin/python3
"""Plays a CSW recording to a pipe and checks where its audio crosses the
centre, 127.5, halfway between the silence (127) and the step above it:
at every edge of the recording, within one sample of where its running time
puts it (exactly there when the rates divide), and nowhere else, whatever
the lengths of the pulses on either side.

Two edges that fall on one sample, around a pulse too short for a sample of
its own, are heard as none.  The first sample is on the recording's first
side; after the last pulse comes silence, below the centre, so a recording
that ends high crosses once more, where it ends.

The audio is read from the pipe in large pieces, never whole: an hour-long
pulse is 158.8 million samples.

Usage: csw_crossings.py TONECAST RECORDING.csw
"""

import subprocess
import sys
import tempfile

import csw

PIECE = 1 << 24
HIGH = b"H"
LOW = b"L"
SIDES = bytes((HIGH if v > csw.SILENCE else LOW)[0] for v in range(256))


class PlayedCrossings:
    """The side the audio starts on as (0, high), then (sample, high) for
    each sample on the other side of the centre from the one before it;
    `samples` counts what has been read."""

    def __init__(self, stream):
        self.stream = stream
        self.samples = 0

    def __iter__(self):
        side = None
        while True:
            piece = self.stream.read(PIECE)
            if not piece:
                return
            sides = piece.translate(SIDES)
            if side is None:
                side = sides[:1]
                yield (0, side == HIGH)
            other = LOW if side == HIGH else HIGH
            at = sides.find(other)
            while at >= 0:
                yield (self.samples + at, other == HIGH)
                side, other = other, side
                at = sides.find(other, at)
            self.samples += len(piece)


def expected_crossings(recording, ends):
    """The level changes of the recording, the first as (0, high), and the
    fall into silence after it where it ends high; `ends` gets the sample
    where it ends."""
    level = None
    for at, high in csw.each_level_change(recording):
        if high is None:
            ends.append(at)
            if level is False:
                return
            high = False
        yield (at, high)
        level = high


def main():
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tonecast, path = sys.argv[1:]
    recording = csw.read(path)
    tolerance = 0 if csw.OUTPUT_RATE % recording.rate == 0 else 1
    print(f"{path}: {len(recording.pulses)} pulses at {recording.rate} Hz, starting "
          f"{'high' if recording.starts_high else 'low'}")
    ends = []
    with tempfile.TemporaryFile("w+") as messages:
        played = subprocess.Popen([tonecast, path, "file", "-"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=messages)
        crossings = PlayedCrossings(played.stdout)
        faults, expected, heard = csw.edge_faults(expected_crossings(recording, ends), crossings, tolerance)
        played.stdout.close()
        code = played.wait()
        messages.seek(0)
        said = messages.read()
    print(f"crossings: {expected} expected, {heard} played, {len(faults)} faults"
          f" ({sum(f.startswith('  missing') for f in faults)} missing,"
          f" {sum(f.startswith('  extra') for f in faults)} extra; each within {tolerance} samples)")
    for fault in faults[:10]:
        print(fault)
    if code != 0 or "Done" not in said:
        print(f"FAIL: tonecast did not play {path} to the end (exit {code}):")
        print(said.replace("\r", "\n")[-500:])
        return 1
    if crossings.samples < ends[0]:
        print(f"FAIL: {crossings.samples} samples played, the recording ends at sample {ends[0]}")
        return 1
    return 0 if not faults else 1


if __name__ == "__main__":
    sys.exit(main())
