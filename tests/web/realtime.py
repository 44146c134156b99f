#!/usr/bin/python3
"""Plays a tape in the page in real time, to its end, into whatever sound
server PULSE_SERVER names: every buffer must reach the AudioWorklet before
its first sample is due, by the AudioContext's own clock (currentFrame),
none may be missing when the player asks for samples, and the play head and
the status must follow the tape to its end.  PATH is the way the page
plays: `context`, as it does in Chromium, or `element`, through a media
element as on an iPhone, asked for by ?mediaElement; the element must play
while the deck does and pause after the end, once the stream has played
out.

  realtime.py SITE TAPE [context|element]
"""
import sys
import time

import page_session
from page_session import Page

SAMPLE_RATE = 44100


def main():
    site, tape = sys.argv[1:3]
    path = sys.argv[3] if len(sys.argv) > 3 else "context"
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load("?mediaElement" if path == "element" else "")
        assert page.open_file(tape) == "stopped", page.shown_reason()
        survey = page.script("return window.tonecast.survey")
        total = survey["totalSamples"]
        page.element("#play").click()
        page.wait_for(lambda: page.state() == "playing", "playback to start")
        assert page.script("return window.tonecast.sampleRate") == SAMPLE_RATE
        assert page.script("return window.tonecast.audioPath") == path, \
            f"the page plays through {page.script('return window.tonecast.audioPath')}, not {path}"
        if path == "element":
            assert page.element_paused() is False, "the media element is not playing while the deck plays"
        # While it plays: the play head moves across the picture, and the
        # time played and the block now playing follow the tape.
        heads, times, blocks = [], set(), set()
        deadline = time.monotonic() + total / SAMPLE_RATE + 20
        while page.state() == "playing" and time.monotonic() < deadline:
            heads.append(float(page.element("#playHead").get_attribute("x1")))
            times.add(page.text("played"))
            blocks.add(page.text("nowPlaying"))
            time.sleep(0.25)
        assert page.state() == "ended", f"the page is {page.state()} at the end of the tape"
        if path == "element":
            # What the stream still holds is heard before the element pauses.
            assert page.element_paused() is False, "the media element paused at once at the end"
            page.wait_for(page.element_paused, "the media element to pause after the end", timeout=5)
        assert heads == sorted(heads) and heads[-1] > heads[0], "the play head did not move on steadily"
        assert page.text("played") == page.text("total"), "the time played is not the total at the end"
        named = {b.split(" block ")[0] for b in blocks if " block " in b}
        assert {b["name"] for b in survey["blocks"]} <= named, f"the status named only {named}"
        report = page.report()
        timings = report["timings"]
        assert len(timings) == total // 22050, f"{len(timings)} buffers played of {total // 22050}"
        # A buffer's arrival is stamped with the frame of the next render
        # quantum: arrived at the frame its first sample plays, it was there
        # in time.  The first comes as playback starts.
        leads = [(t["playedAt"] - t["arrivedAt"]) / SAMPLE_RATE for t in timings]
        assert min(leads) >= 0, f"a buffer came {-min(leads):.3f} s late"
        assert report["late"] == 0, f"the player had no buffer {report['late']} times"
        refused = [entry for entry in page.log() if "Content Security Policy" in entry]
        assert not refused, f"the page's policy refused: {refused}"
        later = leads[1:] or leads
        print(f"through the {path}: {len(timings)} buffers, each at the player before it was due; after the first, at least "
              f"{min(later):.3f} s before (median {sorted(later)[len(later) // 2]:.3f} s); "
              f"{len(times)} times shown, {len(set(heads))} places of the play head")


if __name__ == "__main__":
    main()
