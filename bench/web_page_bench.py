#!/usr/bin/python3
"""The web page's figures for bench/web.

  web_page_bench.py page SITE TAPE ROUNDS    open to catalogue shown, Save WAV
  web_page_bench.py long-uef MINUTES OUT     a UEF tape of files of 256-byte
                                             blocks, about MINUTES long
"""
import gzip
import os
import shutil
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import page_session  # noqa: E402
import web_page_test  # noqa: E402
from page_session import Page  # noqa: E402

SAMPLE_RATE = 44100


def long_uef(minutes, out):
    """Files of 32 blocks of 256 bytes (2.4 s each), each block after 0.6 s
    of carrier and each file after a second's gap, gzip-compressed as tapes
    come."""
    chunks = []
    seconds = 0.0
    file_number = 0
    while seconds < minutes * 60:
        chunks.append((0x0112, struct.pack("<H", 1200)))
        for number in range(32):
            data = bytes((file_number * 31 + number * 7 + i * 13) & 0xFF for i in range(256))
            chunks.append((0x0110, struct.pack("<H", 1440)))
            chunks.append((0x0100, web_page_test.block(f"FILE{file_number}", number, data, number == 31)))
        seconds += 1 + 32 * (0.6 + 2.4)
        file_number += 1
    with open(out, "wb") as f:
        f.write(gzip.compress(web_page_test.uef(chunks)))


def page(site, tape, rounds):
    downloads = tempfile.mkdtemp()
    opens, saves, fills = [], [], []
    try:
        with page_session.served(site) as address, page_session.browser(downloads) as driver:
            view = Page(driver, address)
            view.load()
            for _ in range(rounds):
                view.script("window.tonecast.openMilliseconds = null; window.tonecast.lastSave = null")
                assert view.open_file(tape) == "stopped", view.shown_reason()
                view.wait_for(lambda: view.script("return window.tonecast.openMilliseconds") is not None,
                              "the catalogue to be shown")
                opens.append(view.script("return window.tonecast.openMilliseconds"))
                view.element("#save").click()
                view.wait_for(lambda: view.script("return window.tonecast.lastSave") is not None,
                              "the WAV to be made", timeout=120)
                save = view.script("return window.tonecast.lastSave")
                saves.append(save["milliseconds"])
                fills.append(save["fillMilliseconds"])
                page_session.wait_for_download(downloads, save["name"], timeout=120)
                os.remove(os.path.join(downloads, save["name"]))
            survey = view.script("return window.tonecast.survey")
    finally:
        shutil.rmtree(downloads)
    seconds = survey["totalSamples"] / SAMPLE_RATE
    save = statistics.median(saves) / 1000
    print(f"{os.path.basename(tape)}: {seconds / 60:.1f} minutes, {len(survey['blocks'])} blocks, "
          f"{os.path.getsize(tape)} bytes")
    print(f"  open to catalogue shown  median {statistics.median(opens) / 1000:.3f} s (target 0.5 s)")
    print(f"  Save WAV                 median {save:.3f} s, {seconds / save:.0f} times real time "
          f"(target 2 s, 1000 times); the fill alone {statistics.median(fills) / 1000:.3f} s")


def main():
    if sys.argv[1] == "long-uef":
        long_uef(float(sys.argv[2]), sys.argv[3])
    else:
        page(sys.argv[2], sys.argv[3], int(sys.argv[4]))


if __name__ == "__main__":
    main()
