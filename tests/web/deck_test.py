#!/usr/bin/python3
"""The deck as a person works it, in headless Chromium, keys sent as a
keyboard sends them (the browser's own actions on a focused element
included).

  deck_test.py SITE TONECAST end TAPES     Play after the end plays from the
                                           start and shows it; Play again pauses
  deck_test.py SITE TONECAST focus TAPES   Space plays after an open by the
                                           picker and on a deck button, which
                                           does nothing of its own; the arrows
                                           and Esc act beside the Turbo switch
  deck_test.py SITE TONECAST rows TAPES    Tab reaches each file row, Enter winds
                                           there
  deck_test.py SITE TONECAST picture TAPES a click between blocks, before the
                                           first and on a file's band winds
  deck_test.py SITE TONECAST scroll TAPES  ↓ with the focus outside the player
                                           scrolls and leaves the tape where it
                                           was; in the player it winds
  deck_test.py SITE TONECAST stop TAPES    Stop keeps the place; Home winds to
                                           the start

TAPES is the folder web_page_test.py write-tapes fills (keys.uef, showcase.uef).
"""
import os
import shutil
import struct
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import page_session
from page_session import Page
from web_page_test import BUFFER, SAMPLE_RATE, block, console_samples, heard_after_wind, uef, wait_until_wound


def short_tape():
    """One file of one block after a quarter second of carrier: about three
    seconds of tape, to be played to its end."""
    data = bytes((i * 3) & 0xFF for i in range(256))
    return uef([(0x0112, struct.pack("<H", 300)), (0x0110, struct.pack("<H", 600)),
                (0x0100, block("SHORT", 0, data, True)), (0x0112, struct.pack("<H", 300))])


def keys(driver, *sent):
    ActionChains(driver).send_keys(*sent).perform()


def focused(page):
    return page.script("const e = document.activeElement; return e ? (e.id || e.tagName) : null")


def position(page):
    return page.script("return window.tonecast.position")


def wind_count(page):
    return page.script("return window.tonecast.windCount")


def lead_ins(page):
    return [b["leadIn"] for b in page.script("return window.tonecast.survey.blocks")]


def file_starts(page):
    blocks = page.script("return window.tonecast.survey.blocks")
    return [b["leadIn"] for b in blocks if b["startsFile"]]


def stays(page, condition, seconds=1.0):
    """`condition` holds throughout `seconds`: a key that should do nothing
    has had its time to act."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        assert condition(), "the page changed where it should not"
        time.sleep(0.05)


def test_end(page, tonecast, tapes, work):
    tape = os.path.join(work, "short.uef")
    with open(tape, "wb") as f:
        f.write(short_tape())
    assert page.open_file(tape) == "stopped"
    page.element("#play").click()
    page.wait_for(lambda: page.state() == "ended", "the tape to play to its end", timeout=60)
    assert page.text("state") == "Done"
    page.element("#play").click()
    # The first second from the start, as file mode plays the tape, and the
    # deck says Playing throughout.
    heard = heard_after_wind(page, 0)
    assert page.state() == "playing" and page.text("state") == "Playing", \
        f"playing again from the start, the deck shows {page.text('state')!r}"
    expected = console_samples(tonecast, tape, work, b"x")
    assert heard == expected[:len(heard)], "after the end, Play plays other samples than the tape's start"
    page.element("#play").click()
    page.wait_for(lambda: page.state() == "paused", "Play to pause the tape played again")
    assert page.text("state") == "Paused"


def test_focus(page, tonecast, tapes, work):
    assert page.open_file(os.path.join(tapes, "keys.uef")) == "stopped"
    assert focused(page) != "picker", "the file input keeps the focus after a choice"
    keys(page.driver, Keys.SPACE)
    page.wait_for(lambda: page.state() == "playing", "Space to play after an open by the picker")
    # On a focused deck button Space pauses and plays as anywhere else, and
    # the button does nothing of its own.
    for control, state in (("#nextBlock", "paused"), ("#stop", "playing"), ("#home", "paused"),
                           ("#previousBlock", "playing")):
        before = wind_count(page)
        page.script("arguments[0].focus()", page.element(control))
        keys(page.driver, Keys.SPACE)
        page.wait_for(lambda: page.state() == state, f"Space on {control} to make the tape {state}")
        stays(page, lambda: wind_count(page) == before and page.state() == state, 0.5)
    # With the switch focused, the arrows and Esc are the deck's (Space is
    # the switch's own).
    before = wind_count(page)
    page.script("arguments[0].focus()", page.element("#turbo"))
    keys(page.driver, Keys.ARROW_RIGHT)
    assert wait_until_wound(page, before) == lead_ins(page)[1], "→ on the switch does not wind a block on"
    keys(page.driver, Keys.ESCAPE)
    page.wait_for(lambda: page.state() == "stopped", "Esc on the switch to stop")
    assert not page.element("#turbo").is_selected(), "the keys turned the switch over"


def test_rows(page, tonecast, tapes, work):
    assert page.open_file(os.path.join(tapes, "showcase.uef")) == "stopped"
    starts = file_starts(page)
    assert len(starts) >= 3, "the tape needs three files"
    page.script("arguments[0].focus()", page.element("#save"))
    for _ in range(10):
        keys(page.driver, Keys.TAB)
        if page.script("return document.activeElement.matches('#catalogue tr.file')"):
            break
    rows = page.elements("#catalogue tbody tr.file")
    for file in range(len(starts)):
        assert page.script("return document.activeElement") == rows[file], f"Tab does not reach file row {file}"
        if file > 0:
            before = wind_count(page)
            keys(page.driver, Keys.ENTER)
            at = wait_until_wound(page, before)
            assert at == starts[file], f"Enter on file row {file} winds to {at}, not its start {starts[file]}"
        keys(page.driver, Keys.TAB)


def click_at(page, sample, height):
    """A click on the picture at `sample` along the tape, `height` of the way
    down (0 the top, 1 the bottom)."""
    survey = page.script("return window.tonecast.survey")
    length = max(survey["totalSamples"], survey["blocks"][-1]["leadIn"] + survey["bufferLength"], 1)
    picture = page.element("#picture")
    size = picture.size
    dx = sample / length * size["width"] - size["width"] / 2
    dy = height * size["height"] - size["height"] / 2
    before = wind_count(page)
    ActionChains(page.driver).move_to_element_with_offset(picture, int(dx), int(dy)).click().perform()
    return wait_until_wound(page, before)


def test_picture(page, tonecast, tapes, work):
    assert page.open_file(os.path.join(tapes, "showcase.uef")) == "stopped"
    survey = page.script("return window.tonecast.survey")
    blocks = survey["blocks"]
    leads = [b["leadIn"] for b in blocks]
    # Before the first block's lead-in, at the tape's very start.
    assert click_at(page, 0, 0.5) == leads[0], "a click before the first block winds nowhere near it"
    # The data in no block: a click near its start finds the block before,
    # one near its end the block after, by the distance to each.
    unreadable = next(line for line in survey["lines"] if line["kind"] == "problem"
                      and line["endSample"] > line["sample"])
    after = next(i for i, lead in enumerate(leads) if lead >= unreadable["endSample"])
    span = unreadable["endSample"] - unreadable["sample"]
    for share in (0.1, 0.9):
        sample = unreadable["sample"] + share * span
        nearer = after - 1 if sample - unreadable["sample"] < leads[after] - sample else after
        at = click_at(page, sample, 0.5)
        assert at == leads[nearer], f"a click {share:.0%} into the data in no block winds to {at}, not {leads[nearer]}"
    # Above and below the blocks, on the band of the second file: its start.
    starts = [i for i, b in enumerate(blocks) if b["startsFile"]]
    second = starts[1]
    inside = (leads[second + 2] + leads[second + 3]) / 2
    for height in (0.08, 0.92):
        at = click_at(page, inside, height)
        assert at == leads[second], f"a click on the second file's band winds to {at}, not its start"
    assert blocks[second]["name"] in page.text("pointedAt"), "the picture does not name where it wound"


def test_scroll(page, tonecast, tapes, work):
    assert page.open_file(os.path.join(tapes, "keys.uef")) == "stopped"
    page.element("#play").click()
    page.wait_for(lambda: page.state() == "playing" and position(page) > BUFFER, "the tape to play")
    page.script("document.activeElement.blur(); window.scrollTo(0, 0)")
    before = wind_count(page)
    was = position(page)
    keys(page.driver, Keys.ARROW_DOWN)
    page.wait_for(lambda: page.script("return window.scrollY") > 0, "↓ to scroll the page")
    stays(page, lambda: wind_count(page) == before and page.state() == "playing")
    assert was < position(page) < file_starts(page)[1], "↓ outside the player moved the tape"
    # With the focus in the picture, ↓ winds a file on.
    page.script("arguments[0].focus()", page.element("#picture"))
    keys(page.driver, Keys.ARROW_DOWN)
    assert wait_until_wound(page, before) == file_starts(page)[1], "↓ in the picture does not wind a file on"


def test_stop(page, tonecast, tapes, work):
    assert page.open_file(os.path.join(tapes, "keys.uef")) == "stopped"
    page.element("#play").click()
    page.wait_for(lambda: position(page) > SAMPLE_RATE, "a second of play")
    before = wind_count(page)
    page.element("#stop").click()
    page.wait_for(lambda: page.state() == "stopped", "the stop")
    time.sleep(0.3)
    stopped_at = position(page)
    assert stopped_at > SAMPLE_RATE, f"Stop put the tape at {stopped_at}"
    stays(page, lambda: position(page) == stopped_at and wind_count(page) == before)
    page.element("#play").click()
    page.wait_for(lambda: position(page) > stopped_at + BUFFER, "the tape to play on from where it stopped")
    assert wind_count(page) == before, "Play after Stop wound the tape"
    # Esc stops where the tape is too; Home is the way back to the start.
    keys(page.driver, Keys.ESCAPE)
    page.wait_for(lambda: page.state() == "stopped", "Esc to stop")
    assert position(page) > stopped_at
    keys(page.driver, Keys.HOME)
    assert wait_until_wound(page, before) == 0, "Home does not wind to the start"
    page.element("#home").click()
    assert wait_until_wound(page, before + 1) == 0, "the Home button does not wind to the start"


CASES = {"end": test_end, "focus": test_focus, "rows": test_rows, "picture": test_picture,
         "scroll": test_scroll, "stop": test_stop}


def main():
    site, tonecast, case, tapes = sys.argv[1:5]
    if case not in CASES:
        sys.exit(f"no such case: {case}")
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    work = tempfile.mkdtemp()
    try:
        # Short enough that ↓ has a page to scroll.
        with page_session.served(site) as address, page_session.browser(height=500) as driver:
            page = Page(driver, address)
            page.load()
            CASES[case](page, tonecast, tapes, work)
    finally:
        shutil.rmtree(work)
    print(f"{case}: as a deck does")


if __name__ == "__main__":
    main()
