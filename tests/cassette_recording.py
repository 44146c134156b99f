#!/usr/bin/python3
"""Records a tape as a real cassette would be: tonecast plays it into a WAV,
the cassette model puts that through a deck and a sound card with a moderate
share of faults (20 dB signal to noise, 0.5 % wow, 3 % fast, upside down,
6 dB of level drift), tonecast lists the recording and makes a UEF image
of it in uef mode.  Every file of the tape must be listed as the tape lists
it, with as many blocks, and at least as many of them must read with valid
CRCs from the recording as hold on the tape (a recording's block finder
follows the speed, and may read a block that the tape's could not).  The
UEF image made must list the same files, and of a UEF tape every block
whose CRCs hold must be in its framed data, byte for byte.

With --minimodem, minimodem, an FSK decoder that owes nothing to tonecast,
must decode every block of a UEF tape from the sound tonecast plays of the
recording, and from the sound of the UEF image made of it: the round trip
from a tape's sound through a cassette back to a tape gives the first
sound's blocks.  The cassette's speed is the UEF image's base frequencies,
which check-decoded-blocks lists; minimodem listens at 1200 baud, so the
sound is also decoded from copies that sox brings to that speed.

Usage: cassette_recording.py TONECAST CASSETTE_MODEL TAPE [--minimodem CHECK_DECODED_BLOCKS] [MODEL_OPTION...]
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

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


def crc(data):
    value = 0
    for byte in data:
        value ^= byte << 8
        for _ in range(8):
            value = ((value << 1) ^ 0x1021 if value & 0x8000 else value << 1) & 0xFFFF
    return value


def uef_bytes(path):
    """The UEF image at `path`, or the one in the zip archive there;
    None for anything else."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"PK":
        with zipfile.ZipFile(path) as archive:
            members = [archive.read(name) for name in archive.namelist()]
        data = next((member for member in members if member[:2] == b"\x1f\x8b" or member[:9] == b"UEF File!"), b"")
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data if data[:10] == b"UEF File!\0" else None


def intact_blocks(uef):
    """Every block whose header and data CRCs hold in the data of the 0x0100
    chunks taken end to end: its header and data, as bytes."""
    stream, at = bytearray(), 12
    while at + 6 <= len(uef):
        chunk = int.from_bytes(uef[at:at + 2], "little")
        length = int.from_bytes(uef[at + 2:at + 6], "little")
        if chunk == 0x0100:
            stream += uef[at + 6:at + 6 + length]
        at += 6 + length
    found = set()
    for start in range(len(stream)):
        end = stream.find(b"\0", start + 1, start + 12)
        if stream[start] != 0x2A or end <= start + 1 or end + 20 > len(stream):
            continue
        header = stream[start + 1:end + 18]
        if crc(header) != int.from_bytes(stream[end + 18:end + 20], "big"):
            continue
        size = int.from_bytes(stream[end + 11:end + 13], "little")
        data = stream[end + 20:end + 20 + size]
        if size and (len(data) < size or crc(data) != int.from_bytes(stream[end + 20 + size:end + 22 + size], "big")):
            continue
        found.add(bytes(header) + bytes(data))
    return found


def decoded_blocks(check, tape, sound, rates, directory, name):
    """Whether minimodem decodes every block of `tape` from the 8-bit sound
    at `sound`, listening at each of the base frequencies `rates`."""
    decoded = []
    for rate in rates:
        wav = os.path.join(directory, f"{name}-{rate}.wav")
        speed = [] if rate == "1200.0" else ["speed", f"{1200 / float(rate):.6f}"]
        # Without dither, and in 16 bits, the copy is the same at every run:
        # sox's dither is random.
        run(["sox", "-V1", "-D", "-t", "raw", "-r", "44100", "-e", "unsigned", "-b", "8", "-c", "1", sound,
             "-b", "16", "-r", "44100", wav] + speed, directory)
        for baud, encoding, mark, space in (("1200", "1200", "2400", "1200"), ("300", "300", "2400", "1200")):
            out = os.path.join(directory, f"{name}-{rate}-{baud}")
            with open(out, "wb") as f:
                subprocess.run(["minimodem", "--rx", "--quiet", "-M", mark, "-S", space, "-f", wav, baud], stdout=f,
                               check=True)
            decoded += [f"--baud={encoding}", out]
    done = subprocess.run([check, os.path.abspath(tape)] + decoded, capture_output=True, text=True)
    print(f"{name}: {done.stdout.splitlines()[-1] if done.stdout else done.stderr}")
    return done.returncode == 0


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    tonecast, model, tape = sys.argv[1:4]
    options = sys.argv[4:]
    check = None
    if options[:1] == ["--minimodem"]:
        check, options = options[1], options[2:]
    options = options or MODERATE
    with tempfile.TemporaryDirectory() as directory:
        run([tonecast, os.path.abspath(tape), "wav", "played.wav"], directory)
        run([model] + options + ["played.wav", "recorded.wav"], directory)
        on_tape = run([tonecast, "--list", os.path.abspath(tape)], directory)
        recorded = run([tonecast, "--list", "recorded.wav"], directory)
        made = run([tonecast, "recorded.wav", "uef", "made.uef"], directory)
        made_listed = run([tonecast, "--list", "made.uef"], directory)
        with open(os.path.join(directory, "made.uef"), "rb") as f:
            made_blocks = intact_blocks(gzip.decompress(f.read()))
        minimodem_faults = []
        if check is not None:
            rates = run([check, "--rates", "made.uef"], directory)
            run([tonecast, "recorded.wav", "file", "regenerated.raw"], directory)
            run([tonecast, "made.uef", "file", "made.raw"], directory)
            # The recording's sound keeps the wow of its cassette, half a
            # percent either way, on top of the speed that minimodem must be
            # within a percent or so of: it is decoded at those speeds too.
            # So is the image's: its base frequencies follow that wow, and
            # a block just after a stray cycle (which the image keeps as it
            # was heard) is one that minimodem reads only near its own speed.
            wandering = sorted({f"{float(rate) * wow:.1f}" for rate in rates for wow in (0.995, 1, 1.005)})
            for sound in ("regenerated", "made"):
                if not decoded_blocks(check, tape, os.path.join(directory, sound + ".raw"), wandering, directory,
                                      sound):
                    minimodem_faults.append(f"minimodem does not decode every block from the {sound} sound")
    print("\n".join(recorded))
    print(made[-2])
    faults = []
    if files(made_listed) != files(on_tape):
        faults.append("the UEF image made lists other files than the tape")
    original = uef_bytes(tape)
    if original is not None:
        missing = len(intact_blocks(original) - made_blocks)
        if missing:
            faults.append(f"{missing} blocks of the tape are not in the UEF image made")
    if files(recorded) != files(on_tape):
        faults.append("the recording lists other files than the tape")
    blocks = sum(int(file[4]) for file in files(on_tape))
    damaged = sum("its data is damaged" in line for line in on_tape)
    read = READ.match(recorded[-1])
    if read is None:
        faults.append("no line of the recording's figures")
    elif int(read.group(1)) < blocks - damaged:
        faults.append(f"{read.group(1)} blocks read from the recording, {blocks - damaged} intact on the tape")
    faults += minimodem_faults
    for fault in faults:
        print(f"FAIL: {tape}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
