#!/usr/bin/python3
"""Plays a CSW recording into sound.raw and checks what came out against the
recording itself:

- edges: every level change the recording makes lands within one sample of
  where its running time puts it (exactly there when the rates divide), in
  order, none missing or extra;
- blocks: minimodem decodes a plain square wave rendered from the recording
  here, and tonecast's audio, at 1200 and at 300 baud; every filing-system
  block intact in the first must come back intact from the second.  A
  recording keeps the speed of its cassette, often a few percent off, and
  minimodem expects bits at 1200 a second: the base frequency of each
  stretch of tone is measured from its pulses, and both sounds are also
  decoded from copies that sox has slowed or sped to bring it to 1200.

Usage: csw_roundtrip.py TONECAST CHECK_DECODED_BLOCKS RECORDING.csw [--edges-only]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

import csw

BAUDS = (1200, 300)
# How far from a stretch's own speed a decoding may be.  minimodem loses a
# block now and then 1% off; the speed of each stretch is measured here, so
# it is decoded close to it.
RATE_TOLERANCE = 0.005
SAMPLE_CLASSES = bytes(ord("L") if v < csw.SILENCE else ord("M") if v == csw.SILENCE else ord("H")
                       for v in range(256))
# A run on one side of the centre, through any rests at it, up to the first
# sample on the other side.
RUN_BEFORE_EDGE = re.compile(rb"L[LM]*+(?=H)|H[HM]*+(?=L)")


def played_edges(samples):
    """(sample, high) for the first sample off the centre and each edge."""
    classes = samples.translate(SAMPLE_CLASSES)
    first = re.search(rb"[LH]", classes)
    if first is None:
        return []
    edges = [(first.start(), classes[first.start()] == ord("H"))]
    for run in RUN_BEFORE_EDGE.finditer(classes, first.start()):
        edges.append((run.end(), classes[run.end()] == ord("H")))
    return edges


def check_edges(recording, samples):
    """Every level change of the recording, in order, among the played
    edges.  Where the recording's samples are whole numbers of tonecast's,
    every edge falls on a sample and must be exactly there."""
    tolerance = 0 if csw.OUTPUT_RATE % recording.rate == 0 else 1
    faults, expected, played = csw.edge_faults(csw.level_changes(recording)[:-1], played_edges(samples), tolerance)
    print(f"edges: {expected} expected, {played} played, {len(faults)} faults"
          f" (each within {tolerance} samples)")
    for fault in faults[:10]:
        print(fault)
    return not faults


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(csw.OUTPUT_RATE)
        out.writeframes(samples)


def tone_frequencies(recording):
    """Bit periods a second in each stretch of tone between gaps: a short
    pulse is a quarter of a bit period, a long one a half.  The boundary,
    1/3200 s, and the gap, over 1/800 s, hold for cassettes running within a
    fifth of 1200."""
    short_below = recording.rate / 3200
    gap_above = recording.rate / 800
    frequencies = []
    samples = bit_periods = pulses = 0
    for length in recording.pulses + [gap_above + 1]:
        if length > gap_above:
            # Fewer pulses than a block takes: nothing to decode there.
            if pulses >= 1000:
                frequencies.append(recording.rate * bit_periods / samples)
            samples = bit_periods = pulses = 0
            continue
        samples += length
        bit_periods += 0.25 if length < short_below else 0.5
        pulses += 1
    return frequencies


def decode(wav, baud, path):
    with open(path, "wb") as out:
        subprocess.run(["minimodem", "--rx", "--quiet", "-M", "2400", "-S", "1200", "-f", wav, str(baud)],
                       stdout=out, check=True)


def check_blocks(check_decoded_blocks, recording, samples):
    write_wav("recording.wav", csw.square_wave(recording))
    write_wav("played.wav", samples)
    rates = ["1200.0"]
    for frequency in sorted(tone_frequencies(recording)):
        if all(abs(frequency / float(rate) - 1) > RATE_TOLERANCE for rate in rates):
            rates.append(f"{frequency:.1f}")
    pairs = []
    for rate in rates:
        suffix = "" if rate == "1200.0" else f"-at-{rate}"
        if suffix:
            print(f"also decoding at base frequency {rate}")
        for sound in ("recording", "played"):
            # Without dither, which is random: the same sound decodes the
            # same way every run.
            if suffix:
                subprocess.run(["sox", "-V1", "-D", f"{sound}.wav", "-b", "16", "-r", str(csw.OUTPUT_RATE),
                                f"{sound}{suffix}.wav", "speed", f"{1200 / float(rate):.6f}"], check=True)
            for baud in BAUDS:
                decode(f"{sound}{suffix}.wav", baud, f"{sound}{suffix}.{baud}")
        for baud in BAUDS:
            pairs += [f"--baud={baud}", f"recording{suffix}.{baud}", f"played{suffix}.{baud}"]
    return subprocess.run([check_decoded_blocks, "--recording"] + pairs).returncode == 0


def main():
    # The tools called write to the same output.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) not in (4, 5) or sys.argv[4:] not in ([], ["--edges-only"]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tonecast, check_decoded_blocks, path = (os.path.abspath(arg) for arg in sys.argv[1:4])
    edges_only = len(sys.argv) == 5
    for tool in ("minimodem", "sox"):
        if not edges_only and shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/install-deps --test)")
            return 1
    recording = csw.read(path)
    print(f"{path}: {len(recording.pulses)} pulses at {recording.rate} Hz, starting "
          f"{'high' if recording.starts_high else 'low'}")
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        played = subprocess.run([tonecast, path, "file"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if played.returncode != 0 or "Done" not in played.stdout:
            print(f"FAIL: tonecast did not play {path} to the end (exit {played.returncode}):")
            print((played.stdout + played.stderr).replace("\r", "\n")[-500:])
            return 1
        with open("sound.raw", "rb") as f:
            samples = f.read()
        edges_ok = check_edges(recording, samples)
        blocks_ok = edges_only or check_blocks(check_decoded_blocks, recording, samples)
        os.chdir("/")
    return 0 if edges_ok and blocks_ok else 1


if __name__ == "__main__":
    sys.exit(main())
