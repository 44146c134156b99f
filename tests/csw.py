"""CSW recordings read and written from the format alone, owing nothing to
tonecast's reader: the pulses, where their edges fall at 44,100 samples a
second, the square wave they describe, and how far a played sound's edges
are from them.

Header: "Compressed Square Wave", 0x1A, major and minor version at 0x17.
Version 1: rate (16 bits) at 0x19, compression at 0x1B, flags at 0x1C
(1.01 only; bit 0: the signal starts high), pulses from 0x20.  Version 2:
rate (32 bits) at 0x19, pulse count at 0x1D, compression at 0x21 (1 RLE,
2 Z-RLE), flags at 0x22, extension length at 0x23, encoder name (16 bytes)
at 0x24, the extension, then the pulses.  RLE: one byte a pulse, a 0 byte
followed by a 32-bit little-endian length.  A recording may come
gzip-compressed whole.
"""

import gzip
import struct
import zlib

SIGNATURE = b"Compressed Square Wave\x1a"
GZIP_SIGNATURE = b"\x1f\x8b"
OUTPUT_RATE = 44100
SILENCE = 127
# tonecast plays no pulse longer than this.
LONGEST_PULSE_SECONDS = 3600


class Recording:
    def __init__(self, rate, starts_high, pulses):
        self.rate = rate
        self.starts_high = starts_high
        self.pulses = pulses


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(GZIP_SIGNATURE):
        data = gzip.decompress(data)
    if not data.startswith(SIGNATURE):
        raise ValueError(f"{path}: not a CSW recording")
    major, minor = data[0x17], data[0x18]
    if major == 1:
        rate = struct.unpack_from("<H", data, 0x19)[0]
        compression = data[0x1B]
        starts_high = minor >= 1 and data[0x1C] & 1 == 1
        stream = data[0x20:]
    elif major == 2:
        rate = struct.unpack_from("<I", data, 0x19)[0]
        compression = data[0x21]
        starts_high = data[0x22] & 1 == 1
        stream = data[0x34 + data[0x23]:]
    else:
        raise ValueError(f"{path}: CSW version {major}.{minor:02d}")
    if compression == 2:
        stream = zlib.decompress(stream)
    elif compression != 1:
        raise ValueError(f"{path}: compression {compression}")
    return Recording(rate, starts_high, decode_rle(stream))


def decode_rle(stream):
    pulses = []
    at = 0
    while at < len(stream):
        length = stream[at]
        at += 1
        if length == 0:
            if at + 4 > len(stream):
                break
            length = struct.unpack_from("<I", stream, at)[0]
            at += 4
        pulses.append(length)
    return pulses


def encode_rle(pulses):
    out = bytearray()
    for length in pulses:
        if 0 < length < 256:
            out.append(length)
        else:
            out += b"\0" + struct.pack("<I", length)
    return bytes(out)


def write(path, recording, version, compression, extension=b"", pulse_count=None, flags=None):
    """Writes version (1, minor) or (2, minor); `pulse_count` overrides the
    count a version 2 header states, which readers must not trust, and
    `flags` the flags byte, which version 1.00 has but does not mean."""
    major, minor = version
    stream = encode_rle(recording.pulses)
    if flags is None:
        flags = 1 if recording.starts_high else 0
    if major == 1:
        header = SIGNATURE + bytes([1, minor]) + struct.pack("<HBB", recording.rate, compression, flags) + bytes(3)
    else:
        count = len(recording.pulses) if pulse_count is None else pulse_count
        header = (SIGNATURE + bytes([2, minor]) + struct.pack("<IIBBB", recording.rate, count, compression, flags,
                                                               len(extension))
                  + b"test recording".ljust(16, b"\0") + extension)
    if compression == 2:
        stream = zlib.compress(stream, 9)
    with open(path, "wb") as f:
        f.write(header + stream)


def output_sample(recorded_samples, rate):
    """The 44,100 Hz sample nearest to a time in samples at `rate`, a half
    rounded up."""
    return (2 * recorded_samples * OUTPUT_RATE + rate) // (2 * rate)


def each_level_change(recording):
    """Where the level changes at 44,100 Hz, as (sample, high) pairs from
    (0, starting level); the end of the last pulse is (sample, None).  A
    pulse that rounds to no sample at all leaves no level: the level at a
    sample is that of the last pulse starting there, so the empty pulse's
    edge and its neighbour's both vanish, as no change is heard.  A pulse
    over LONGEST_PULSE_SECONDS lasts that long."""
    longest = LONGEST_PULSE_SECONDS * recording.rate
    # The last change, which the next may take back when both fall on one
    # sample, and the level before it.
    pending = None
    level = None
    high = recording.starts_high
    total = 0
    for length in recording.pulses:
        at = output_sample(total, recording.rate)
        if pending is not None and pending[0] == at:
            pending = None
        if (pending[1] if pending is not None else level) != high:
            if pending is not None:
                yield pending
                level = pending[1]
            pending = (at, high)
        total += min(length, longest)
        high = not high
    end = output_sample(total, recording.rate)
    if pending is not None and pending[0] != end:
        yield pending
    yield (end, None)


def level_changes(recording):
    return list(each_level_change(recording))


def square_wave(recording, low=64, high=192):
    """The recording at 44,100 Hz as a plain square wave, silence after it."""
    runs = []
    changes = level_changes(recording)
    for (at, is_high), (until, _) in zip(changes, changes[1:]):
        runs.append(bytes([high if is_high else low]) * (until - at))
    return b"".join(runs)


def describe_edge(edge):
    return f"sample {edge[0]} to {'high' if edge[1] else 'low'}"


def edge_faults(expected, played, tolerance):
    """Walks two runs of (sample, high) edges in order: a played edge within
    `tolerance` samples of the expected one, to the same level, is that
    edge; one played earlier is extra, and an expected one passed without
    its match is missing.  Either run may be an iterator.  Returns the
    faults and how many edges each run held."""
    expected = iter(expected)
    played = iter(played)
    faults = []
    i = j = 0
    want = next(expected, None)
    got = next(played, None)
    while want is not None or got is not None:
        if want is not None and got is not None and abs(want[0] - got[0]) <= tolerance and want[1] == got[1]:
            i += 1
            j += 1
            want = next(expected, None)
            got = next(played, None)
        elif got is not None and (want is None or got[0] < want[0]):
            faults.append(f"  extra edge {j}: played {describe_edge(got)}")
            j += 1
            got = next(played, None)
        else:
            faults.append(f"  missing edge {i}: expected {describe_edge(want)}")
            i += 1
            want = next(expected, None)
    return faults, i, j
