#!/usr/bin/python3
"""Plays a CSW recording plainly and turned over (--invert) and checks the
rests of its long pulses, which must survive a resampler:

- rests: a pulse longer than a whole slow cycle (36 samples) plays a slow
  half cycle of 18 samples and then rests a level and a half from the
  centre on its own side, 129 high and 126 low (turned over, 126 and 129),
  never on 127, the silence below our centre, or 128, the format's zero;
- edges: the audio crosses the centre, 127.5, at every edge of the
  recording and nowhere else, as csw_crossings.py checks it;
- resampling: sox turns the audio into 48,000 Hz (very high quality, no
  dither, floating point), as a phone's output would; the sign changes
  around the format's zero in it are those of the 44,100 Hz audio around
  128 (samples at 128 have no sign), within 0.01 %.  The silence after the
  last pulse is left out of both: turned over it lies on the zero itself,
  where the resampler's fading tail has a sign at every ripple.

Usage: csw_rests.py TONECAST RECORDING.csw
"""

import io
import subprocess
import sys

import csw
import csw_crossings

SLOW_HALF_CYCLE = 18
LONGEST_SHAPED_PULSE = 36
RESTS = {(False, False): 126, (False, True): 129, (True, False): 129, (True, True): 126}
RESAMPLED_RATE = 48000
TOLERANCE = 0.0001

INVERTED = bytes(255 - v for v in range(256))
# Sign bytes of the 44,100 Hz audio around 128, which has none.
SIGNS_8_BIT = bytes(ord("P") if v > 128 else ord("N") for v in range(256))
# Of 32-bit little-endian floats, from their top byte: the sign, where the
# exponent leaves a value; the top bytes of zero and of values below
# 2^-125, which are no signal, have none.
SIGNS_FLOAT = bytes(ord("N") if v & 0x80 else ord("P") for v in range(256))


def sign_changes(signs):
    return signs.count(b"PN") + signs.count(b"NP")


def played(tonecast, path, options):
    run = subprocess.run([tonecast] + options + [path, "file", "-"], stdin=subprocess.DEVNULL,
                         capture_output=True, check=True)
    return run.stdout


def rest_faults(recording, samples, inverted):
    """Every pulse of more than LONGEST_SHAPED_PULSE samples, from the end
    of its half cycle to its end, at its rest: its edges fall where the
    running time rounds to, as tonecast times them."""
    faults = []
    longest = csw.LONGEST_PULSE_SECONDS * recording.rate
    high = recording.starts_high
    total = 0
    start = 0
    long_pulses = 0
    for length in recording.pulses:
        total += min(length, longest)
        end = csw.output_sample(total, recording.rate)
        if end - start > LONGEST_SHAPED_PULSE:
            long_pulses += 1
            rest = RESTS[(inverted, high)]
            resting = samples[start + SLOW_HALF_CYCLE:end]
            if resting.count(rest) != len(resting):
                wrong = next(i for i, v in enumerate(resting) if v != rest)
                faults.append(f"  pulse from sample {start}: sample {start + SLOW_HALF_CYCLE + wrong} is "
                              f"{resting[wrong]}, not {rest}")
        start = end
        high = not high
    return faults, long_pulses


def edge_faults(recording, samples, inverted):
    heard = samples.translate(INVERTED) if inverted else samples
    ends = []
    tolerance = 0 if csw.OUTPUT_RATE % recording.rate == 0 else 1
    faults, expected, _ = csw.edge_faults(csw_crossings.expected_crossings(recording, ends),
                                          csw_crossings.PlayedCrossings(io.BytesIO(heard)), tolerance)
    return faults, expected


def resampled_sign_changes(samples):
    """The sign changes of the 44,100 Hz audio and of its resampled copy,
    both up to where the silence after the last pulse starts."""
    silence = samples[-1:]
    sounding = len(samples.rstrip(silence)) if silence else 0
    out = subprocess.run(["sox", "-V1", "-D", "-t", "raw", "-r", str(csw.OUTPUT_RATE), "-e", "unsigned", "-b", "8",
                          "-c", "1", "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-", "rate", "-v",
                          str(RESAMPLED_RATE)], input=samples, capture_output=True, check=True).stdout
    cut = sounding * RESAMPLED_RATE // csw.OUTPUT_RATE
    before = sign_changes(samples[:sounding].translate(SIGNS_8_BIT, bytes([128])))
    after = sign_changes(out[3:4 * cut:4].translate(SIGNS_FLOAT, b"\x00\x80"))
    return before, after


def main(arguments):
    sys.stdout.reconfigure(line_buffering=True)
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tonecast, path = arguments
    recording = csw.read(path)
    print(f"{path}: {len(recording.pulses)} pulses at {recording.rate} Hz")
    failed = False
    for inverted in (False, True):
        name = "inverted" if inverted else "plain"
        samples = played(tonecast, path, ["--invert"] if inverted else [])
        rests, long_pulses = rest_faults(recording, samples, inverted)
        edges, expected = edge_faults(recording, samples, inverted)
        before, after = resampled_sign_changes(samples)
        change = (after - before) / before if before else 0
        print(f"{name}: {long_pulses} long pulses, {len(rests)} off their rest; {expected} edges, {len(edges)} "
              f"faults; sign changes {before} at 44,100 Hz, {after} at {RESAMPLED_RATE} ({change:+.4%})")
        for fault in (rests + edges)[:10]:
            print(fault)
        if rests or edges or abs(change) > TOLERANCE:
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
