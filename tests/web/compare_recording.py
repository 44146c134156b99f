#!/usr/bin/python3
"""Checks that a recording of the sound server holds the samples file mode
wrote, in order, each within one level: the page converts a sample v to the
float (v - 128) / 128 and the server turns it back into 8 bits.  The two
are lined up at the first sounding sample of each.

A player that resamples (Chromium's player of a media stream) is held to
less: --first SECONDS --within LEVELS compares only the first SECONDS of
the tape, within LEVELS, which still shows that nothing of its start was
lost and that its level is kept; how far the recording stays in step, and
how far off it is there, is printed.

  compare_recording.py PLAYED.raw RECORDED.raw [--first SECONDS --within LEVELS]
"""
import argparse
import sys

SAMPLE_RATE = 44100


def first_sounding(samples):
    for i, v in enumerate(samples):
        if abs(v - 127.5) > 2:
            return i
    return None


def in_step(played, recorded, offset, within):
    """How many samples from the start stay within `within` levels; a 1/100 s
    window that wanders further off on average ends the count."""
    window = SAMPLE_RATE // 100
    count = min(len(played), len(recorded) - offset)
    at = 0
    while at + window <= count:
        off = [abs(recorded[offset + at + i] - played[at + i]) for i in range(window)]
        if max(off) > within:
            break
        at += window
    return at


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("played")
    arguments.add_argument("recorded")
    arguments.add_argument("--first", type=float, help="seconds of the tape compared (all of it by default)")
    arguments.add_argument("--within", type=int, default=1, help="levels a recorded sample may be off")
    asked = arguments.parse_args()
    played = open(asked.played, "rb").read()
    recorded = open(asked.recorded, "rb").read()
    p, r = first_sounding(played), first_sounding(recorded)
    if p is None or r is None:
        sys.exit("FAIL: nothing sounds in the recording" if r is None else "FAIL: file mode is silent")
    offset = r - p
    compared = played if asked.first is None else played[:int(asked.first * SAMPLE_RATE)]
    if offset < 0 or offset + len(compared) > len(recorded):
        sys.exit(f"FAIL: the recording ({len(recorded)} samples) does not hold all {len(compared)} from offset {offset}")
    worst = 0
    for i, v in enumerate(compared):
        difference = abs(recorded[offset + i] - v)
        if difference > asked.within:
            sys.exit(f"FAIL: sample {i} was played as {v} and recorded as {recorded[offset + i]}")
        worst = max(worst, difference)
    print(f"all {len(compared)} samples recorded in order from recorded sample {offset}, "
          f"each within {worst} of file mode")
    if len(compared) < len(played):
        kept = in_step(played, recorded, offset, asked.within)
        off = sum(1 for i in range(kept) if recorded[offset + i] != played[i])
        print(f"the recording keeps in step with file mode within {asked.within} for {kept} samples "
              f"({kept / SAMPLE_RATE:.2f} s of {len(played) / SAMPLE_RATE:.2f} s), {off} of them off by a level or more")


if __name__ == "__main__":
    main()
