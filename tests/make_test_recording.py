#!/usr/bin/python3
"""Writes CSW recordings of a cassette saved in the filing system's block
format, sampled at rates other than 44,100 so that their edges fall between
tonecast's samples, in each of the header layouts:

  make_test_recording.py DIRECTORY          every case below, as CASE.csw
  make_test_recording.py --long MINUTES OUT.csw

The first form also writes recordings of tone broken by gaps from a
millisecond to over an hour, as NAME.csw for each of GAP_RECORDINGS.  The
second is the long recording for the file-mode benchmark: blocks of 256
bytes with carrier between them, Z-RLE at 44,100 Hz, from a cassette that
runs 2.5% fast and drifts by a few hertz from block to block.
"""

import gzip
import math
import os
import struct
import sys

import csw

# Time is counted in quarters of a bit period at 1200 bit periods a second:
# a 0 bit is one cycle of 1200 Hz, a 1 bit two of 2400 Hz; at 300 baud a bit
# is four times as many cycles.
UNITS_PER_SECOND = 4800
HALF_CYCLES = {1200: {0: [2] * 2, 1: [1] * 4}, 300: {0: [2] * 8, 1: [1] * 16}}


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def block(name, number, data, last):
    header = (name.encode() + b"\0" + struct.pack("<IIHHBI", 0x1900, 0x8023, number, len(data),
                                                  0x80 if last else 0, 0))
    out = b"\x2a" + header + struct.pack(">H", crc16(header))
    if data:
        out += data + struct.pack(">H", crc16(data))
    return out


class Cassette:
    """Half cycles timed exactly and each cut at the sample of the
    recording's rate nearest to its end, so the pulses keep the tones'
    running time however the two rates divide."""

    def __init__(self, rate):
        self.rate = rate
        # The running time in 1/(rate * UNITS_PER_SECOND) seconds.
        self.exact = 0
        self.pulses = []
        self.at = 0
        # Bit periods a second: a real cassette runs a little off 1200.
        self.base_frequency = 1200

    def half_cycle(self, units):
        self.exact += units * self.rate * 1200 // self.base_frequency
        end = (self.exact + UNITS_PER_SECOND // 2) // UNITS_PER_SECOND
        self.pulses.append(end - self.at)
        self.at = end

    def carrier(self, seconds):
        for _ in range(int(seconds * 1200) * 4):
            self.half_cycle(1)

    def framed(self, data, baud=1200):
        halves = HALF_CYCLES[baud]
        for byte in data:
            for bit in [0] + [byte >> i & 1 for i in range(8)] + [1]:
                for units in halves[bit]:
                    self.half_cycle(units)

    def raw(self, pulses):
        """Pulses given in samples at the rate; the tones go on after them."""
        self.pulses += pulses
        self.at += sum(pulses)
        self.exact = self.at * UNITS_PER_SECOND


def saved_file(cassette, name, contents, baud=1200):
    blocks = [contents[i:i + 256] for i in range(0, len(contents), 256)]
    for number, data in enumerate(blocks):
        cassette.carrier(1.5 if number == 0 else 0.5)
        cassette.framed(block(name, number, data, number == len(blocks) - 1), baud)
    cassette.carrier(0.5)


def contents(size, seed):
    state = seed
    out = bytearray()
    for _ in range(size):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(state >> 16 & 0xFF)
    return bytes(out)


# Each case: how the header is laid out, and what the recording holds
# beside the saved file.
CASES = {
    # Each of its samples is two of tonecast's; a gap longer than a byte
    # holds takes the 32-bit form.
    "v101-22050-high": dict(version=(1, 1), compression=1, rate=22050, high=True, gap=[300]),
    # 1.00 has no flags: the byte where 1.01 keeps them is set and means
    # nothing.
    "v100-44100-flag-ignored": dict(version=(1, 0), compression=1, rate=44100, high=False, flags=1, gap=[20000]),
    # A crackle of one-sample pulses, some of which round to no sample at
    # 44,100, and a pulse of length 0; an extension and a pulse count that
    # is wrong.
    "v2-zrle-48000-crackle": dict(version=(2, 0), compression=2, rate=48000, high=False, extension=b"ext\0\xff",
                                  pulse_count=7, gap=[9600] + [1] * 11 + [0, 1, 2, 1, 1] + [9600]),
    # Starts high from the version 2 flags; the file at 300 baud.
    "v2-rle-31250-high-300-baud": dict(version=(2, 1), compression=1, rate=31250, high=True, gap=[70000],
                                       baud=300),
}


def write_case(path, case):
    cassette = Cassette(case["rate"])
    saved_file(cassette, "CSWTEST", contents(300, case["rate"]), case.get("baud", 1200))
    cassette.raw(case["gap"])
    cassette.carrier(0.3)
    recording = csw.Recording(case["rate"], case["high"], cassette.pulses)
    csw.write(path, recording, case["version"], case["compression"], case.get("extension", b""),
              case.get("pulse_count"), case.get("flags"))


# Gaps in the tone at a rate whose samples are whole numbers of tonecast's
# and at one whose are not; the second recording starts high and comes
# gzip-compressed whole.
GAP_RECORDINGS = {
    "gaps-44100": dict(rate=44100, high=False, gzipped=False),
    "gaps-48000-high-gzipped": dict(rate=48000, high=True, gzipped=True),
}
GAP_SECONDS = (0.001, 0.01, 0.05, 1, 3600)
LONGEST_PULSE = 0xFFFFFFFF


def write_gaps(path, rate, high, gzipped):
    """Each gap of GAP_SECONDS between stretches of tone, once at each
    level; one longer than an hour; the shorter ones side by side; then
    many pulses of 36 to 49 of tonecast's samples at both levels, a half
    cycle of tone between them, falling at every place in its buffers; and
    a gap at the end."""
    cassette = Cassette(rate)
    cassette.carrier(0.1)
    for seconds in GAP_SECONDS:
        for level in range(2):
            # A carrier is an even number of half cycles: one more turns
            # the level over.
            if level == 1:
                cassette.half_cycle(1)
            cassette.raw([round(seconds * rate)])
            cassette.carrier(0.05)
    cassette.raw([LONGEST_PULSE])
    cassette.carrier(0.05)
    cassette.raw([round(seconds * rate) for seconds in reversed(GAP_SECONDS[:-1])])
    cassette.carrier(0.05)
    for i in range(8000):
        cassette.raw([round((36 + i % 14) * rate / csw.OUTPUT_RATE)])
        # After each round of lengths, the other level.
        for _ in range(2 if i % 14 == 13 else 1):
            cassette.half_cycle(1)
    cassette.carrier(0.05)
    cassette.raw([rate // 10])
    csw.write(path, csw.Recording(rate, high, cassette.pulses), (2, 0), 2)
    if gzipped:
        with open(path, "rb") as f:
            packed = gzip.compress(f.read())
        with open(path, "wb") as f:
            f.write(packed)


def write_long(path, minutes):
    cassette = Cassette(csw.OUTPUT_RATE)
    number = 0
    while cassette.at < minutes * 60 * csw.OUTPUT_RATE:
        cassette.base_frequency = 1230 + round(6 * math.sin(number * 0.3))
        cassette.carrier(1.5 if number % 8 == 0 else 0.5)
        cassette.framed(block(f"FILE{number // 8}", number % 8, contents(256, number), number % 8 == 7))
        number += 1
    csw.write(path, csw.Recording(csw.OUTPUT_RATE, False, cassette.pulses), (2, 0), 2)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--long":
        write_long(sys.argv[3], float(sys.argv[2]))
    elif len(sys.argv) == 2:
        os.makedirs(sys.argv[1], exist_ok=True)
        for name, case in CASES.items():
            write_case(os.path.join(sys.argv[1], name + ".csw"), case)
        for name, recording in GAP_RECORDINGS.items():
            write_gaps(os.path.join(sys.argv[1], name + ".csw"), **recording)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
