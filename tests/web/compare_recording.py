#!/usr/bin/python3
"""Checks that a recording of the sound server holds the samples file mode
wrote, in order, each within one level: the page converts a sample v to the
float (v - 128) / 128 and the server turns it back into 8 bits.  The two
are lined up at the first sounding sample of each.

  compare_recording.py PLAYED.raw RECORDED.raw
"""
import sys


def first_sounding(samples):
    for i, v in enumerate(samples):
        if abs(v - 127.5) > 2:
            return i
    return None


def main():
    played = open(sys.argv[1], "rb").read()
    recorded = open(sys.argv[2], "rb").read()
    p, r = first_sounding(played), first_sounding(recorded)
    if p is None or r is None:
        sys.exit("FAIL: nothing sounds in the recording" if r is None else "FAIL: file mode is silent")
    offset = r - p
    if offset < 0 or offset + len(played) > len(recorded):
        sys.exit(f"FAIL: the recording ({len(recorded)} samples) does not hold all {len(played)} from offset {offset}")
    worst = 0
    for i, v in enumerate(played):
        difference = abs(recorded[offset + i] - v)
        if difference > 1:
            sys.exit(f"FAIL: sample {i} was played as {v} and recorded as {recorded[offset + i]}")
        worst = max(worst, difference)
    print(f"all {len(played)} samples recorded in order from recorded sample {offset}, "
          f"each within {worst} of file mode")


if __name__ == "__main__":
    main()
