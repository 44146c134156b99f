#!/usr/bin/python3
"""The page's deflate data through fflate (web/BrowserInflate.js, in
Node.js) against zlib's own inflate, on streams of every kind of block,
whole and damaged every way at random: each must end as zlib ends it, with
the same bytes out, the same input used, handed over in pieces of any size.

  inflate_as_zlib.py WEB NODE
"""
import ctypes
import ctypes.util
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

import page_session

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = 600
PIECES = (5, 1024, 65536)


class ZStream(ctypes.Structure):
    _fields_ = [("next_in", ctypes.c_void_p), ("avail_in", ctypes.c_uint), ("total_in", ctypes.c_ulong),
                ("next_out", ctypes.c_void_p), ("avail_out", ctypes.c_uint), ("total_out", ctypes.c_ulong),
                ("msg", ctypes.c_char_p), ("state", ctypes.c_void_p), ("zalloc", ctypes.c_void_p),
                ("zfree", ctypes.c_void_p), ("opaque", ctypes.c_void_p), ("data_type", ctypes.c_int),
                ("adler", ctypes.c_ulong), ("reserved", ctypes.c_ulong)]


libz = ctypes.CDLL(ctypes.util.find_library("z"))
libz.zlibVersion.restype = ctypes.c_char_p


def zlib_inflate(data):
    """zlib's inflate of raw deflate data handed over whole, with room for
    all it makes: what Python's zlib module loses on damage, the bytes that
    came out before it, is kept."""
    stream = ZStream()
    assert libz.inflateInit2_(ctypes.byref(stream), -15, libz.zlibVersion(), ctypes.sizeof(stream)) == 0
    source = ctypes.create_string_buffer(bytes(data), len(data))
    room = 2 << 20
    out = ctypes.create_string_buffer(room)
    stream.next_in = ctypes.cast(source, ctypes.c_void_p)
    stream.avail_in = len(data)
    stream.next_out = ctypes.cast(out, ctypes.c_void_p)
    stream.avail_out = room
    result = libz.inflate(ctypes.byref(stream), 0)
    produced = room - stream.avail_out
    libz.inflateEnd(ctypes.byref(stream))
    state = {1: "ended", 0: "going", -5: "going"}.get(result, "failed")
    return [state, str(produced), str(len(data) - stream.avail_in if state == "ended" else 0), hashlib.sha1(out.raw[:produced]).hexdigest()]


def deflated(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, flush_at=None):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    if flush_at is None:
        return packer.compress(data) + packer.flush()
    return (packer.compress(data[:flush_at]) + packer.flush(zlib.Z_FULL_FLUSH) + packer.compress(data[flush_at:])
            + packer.flush())


def sources(rng):
    """Deflate streams of each kind of block: codes of their own, the fixed
    codes, stored (longer than a stored block holds, and random data deflate
    stores), runs, empty stored blocks at a flush, and a few bytes."""
    text = b"".join(b"%d PRINT \"LINE %d\":GOTO %d\r" % (n * 10, n * 7 % 13, n * 10 + 30) for n in range(300))
    noise = bytes(rng.randrange(256) for _ in range(3000))
    return [
        deflated(text),
        deflated(text[:2000], strategy=zlib.Z_FIXED),
        deflated(text * 10, level=0),
        deflated(noise),
        deflated(text[:4000], strategy=zlib.Z_HUFFMAN_ONLY),
        deflated(bytes(1500) + text[:600], strategy=zlib.Z_RLE),
        deflated(text[:3000] + noise[:1500], flush_at=2000),
        deflated(noise[:150], strategy=zlib.Z_FIXED),
        deflated(b"ab" * 50),
    ]


def damaged(rng, stream):
    """The stream with a few bits flipped or a byte replaced, in its first
    bytes (its block headers) or anywhere; cut short; with bytes put in; or
    followed by junk."""
    data = bytearray(stream)
    region = min(len(data), rng.choice((16, 64, len(data))))
    kind = rng.randrange(6)
    if kind < 2:
        for _ in range(rng.randint(1, 3)):
            data[rng.randrange(region)] ^= 1 << rng.randrange(8)
    elif kind == 2:
        data[rng.randrange(region)] = rng.randrange(256)
    elif kind == 3:
        del data[rng.randrange(len(data) + 1):]
    elif kind == 4:
        at = rng.randrange(region)
        data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 12)))
    else:
        data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 30)))
    return bytes(data)


def main():
    web, node = sys.argv[1:3]
    if not os.path.isfile(os.path.join(web, "node_modules", "fflate", "umd", "index.js")):
        page_session.skip("fflate is not installed in web/node_modules (scripts/web --build)")
    rng = random.Random(20261225)
    streams = sources(rng)
    work = tempfile.mkdtemp()
    try:
        files = []
        for number in range(CASES):
            stream = streams[number % len(streams)]
            files.append(os.path.join(work, f"{number:04d}"))
            with open(files[-1], "wb") as f:
                f.write(stream if number < len(streams) else damaged(rng, stream))
        expected = {}
        endings = {}
        for path in files:
            with open(path, "rb") as f:
                expected[path] = zlib_inflate(f.read())
            endings[expected[path][0]] = endings.get(expected[path][0], 0) + 1
        for piece in PIECES:
            run = subprocess.run([node, os.path.join(HERE, "inflate_streams.js"), web, str(piece), *files],
                                 capture_output=True, text=True, timeout=600)
            assert run.returncode == 0, run.stderr
            got = {line.split(" ")[0]: line.split(" ")[1:] for line in run.stdout.splitlines()}
            for path in files:
                assert got[path] == expected[path], (
                    f"case {os.path.basename(path)} in pieces of {piece}: zlib gives {expected[path]}, "
                    f"the page {got[path]}")
        print(f"{CASES} streams, {endings}, each as zlib inflates it in pieces of {', '.join(map(str, PIECES))}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
