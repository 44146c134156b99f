#!/usr/bin/python3
"""The page's signal controls against the console's --invert and --level,
and what keeps a phone playing, in headless Chromium.

  signal_and_phone_test.py SITE TONECAST signal TAPE   each setting's saved
                                                       WAV and its name are the
                                                       console's; kept across a
                                                       reload; changed while the
                                                       tape plays, it sounds
                                                       from the next buffer on,
                                                       where the tape is
  signal_and_phone_test.py SITE TONECAST level-test   the Level test button
                                                       plays --level-test: its
                                                       WAV, plain and inverted,
                                                       and what it says to do;
                                                       the address names it
  signal_and_phone_test.py SITE TONECAST phone TAPE    a wake lock is held while
                                                       the tape plays and only
                                                       then; the Media Session
                                                       names the tape and its
                                                       file, and its actions
                                                       work the deck
"""
import os
import shutil
import sys
import tempfile

from selenium.webdriver.common.keys import Keys

import page_session
from page_session import Page
from web_page_test import BUFFER, SAMPLE_RATE, console_samples, console_wav, first_difference, saving_page

# (Invert, level, the console's options, the saved file's ending)
SETTINGS = [
    (True, 100, ["--invert"], "-inverted.wav"),
    (False, 50, ["--level", "50"], "-50.wav"),
    (True, 1, ["--invert", "--level", "1"], "-inverted-1.wav"),
    (False, 100, [], ".wav"),
]


def set_signal(page, inverted, level):
    """As a user sets them: the switch clicked, the level typed."""
    if page.element("#invert").is_selected() != inverted:
        page.element("#invert").click()
    field = page.element("#level")
    field.clear()
    field.send_keys(str(level), Keys.ENTER)
    page.script("document.getElementById('level').blur()")


def saved_wav(page, downloads, name):
    """The bytes of the WAV that "Save WAV" saves as `name`."""
    for old in os.listdir(downloads):
        os.remove(os.path.join(downloads, old))
    page.element("#save").click()
    with open(page_session.wait_for_download(downloads, name, timeout=120), "rb") as f:
        return f.read()


def test_signal(site, tonecast, tape):
    downloads = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    stem = os.path.splitext(os.path.basename(tape))[0]
    try:
        with page_session.served(site) as address, page_session.browser(downloads) as driver:
            page = Page(driver, address)
            page.load()
            assert page.open_file(tape) == "stopped", page.shown_reason()
            for inverted, level, options, ending in SETTINGS:
                set_signal(page, inverted, level)
                got = saved_wav(page, downloads, stem + ending)
                want = console_wav(tonecast, tape, work, options)
                assert got == want, f"{stem + ending} is not tonecast {' '.join(options)}'s WAV" \
                    + first_difference(got, want)
                print(f"{stem + ending}: the bytes of tonecast {' '.join([*options, os.path.basename(tape)])} wav")

            set_signal(page, True, 50)
            page.load()
            kept = page.script("return [document.getElementById('invert').checked, "
                               "document.getElementById('level').value]")
            assert kept == [True, "50"], f"after a reload the controls stand at {kept}"
            print("a reload keeps Invert on and the level at 50")

            # Changed while playing: buffers filled before the change play
            # as they were, and from a buffer on, the tape plays on from
            # where it is as the console plays it inverted at 50.  The
            # switch and the field are two changes, as a user makes them:
            # a buffer filled between them plays inverted at full level.
            set_signal(page, False, 100)
            assert page.open_file(tape) == "stopped", page.shown_reason()
            plain = console_samples(tonecast, tape, work, b"x")
            inverted = console_samples(tonecast, tape, work, b"x", ["--invert"])
            turned = console_samples(tonecast, tape, work, b"x", ["--invert", "--level", "50"])
            page.element("#play").click()
            page.wait_for(lambda: page.script("return window.tonecast.position") >= SAMPLE_RATE,
                          "a second to be played")
            set_signal(page, True, 50)
            changed_at = page.script("return window.tonecast.position")
            page.wait_for(lambda: page.script("return window.tonecast.position") >= changed_at + 5 * SAMPLE_RATE,
                          "five seconds more to be played")
            report = page.report()
            assert report["keptFrom"] == 0 and page.script("return window.tonecast.windCount") == 0, \
                "the change wound the tape"
            heard = bytes(report["kept"].values()) if isinstance(report["kept"], dict) else bytes(report["kept"])
            heard = heard[:(changed_at // BUFFER + 10) * BUFFER]
            first = next((b for b in range(len(heard) // BUFFER)
                          if heard[b * BUFFER:(b + 1) * BUFFER] != plain[b * BUFFER:(b + 1) * BUFFER]), None)
            assert first is not None, "the change was never heard"
            assert first * BUFFER >= changed_at - BUFFER, f"buffer {first} changed before the switch was touched"
            last = len(heard) // BUFFER
            settled = next((b for b in range(first, last)
                            if heard[b * BUFFER:(b + 1) * BUFFER] != inverted[b * BUFFER:(b + 1) * BUFFER]), last)
            assert settled < last and heard[settled * BUFFER:] == turned[settled * BUFFER:len(heard)], \
                f"from buffer {first} on the page plays other samples than --invert, then --invert --level 50"
            between = f" (inverted at full level up to buffer {settled})" if settled > first else ""
            print(f"switched at sample {changed_at}: the tape plays on from buffer {first} "
                  f"as --invert --level 50 plays it{between}, without a wind")
    finally:
        shutil.rmtree(downloads)
        shutil.rmtree(work)


def test_level_test(site, tonecast):
    with saving_page(site) as (page, downloads, work):
        driver = page.driver
        # A level asked for stays the user's, and the level test plays
        # each file at its own all the same.
        set_signal(page, False, 50)
        page.element("#levelTest").click()
        page.wait_for(lambda: page.state() == "stopped", "the level test to open")
        said = page.element("#levelTestNote").text
        for words in ["Type *CAT", "L100", "L71", "L50", "L35", "L25", "L18", "L12", "L9"]:
            assert words in said, f"the level test does not say {words!r}: {said!r}"
        assert not page.element("#level").is_enabled(), "the level field takes a level the test ignores"
        assert "level-test" in driver.current_url, f"the address does not name the test: {driver.current_url}"
        for inverted, options, name in [(False, [], "level-test.wav"), (True, ["--invert"], "level-test-inverted.wav")]:
            if page.element("#invert").is_selected() != inverted:
                page.element("#invert").click()
            got = saved_wav(page, downloads, name)
            want = console_wav(tonecast, "--level-test", work, options)
            assert got == want, f"{name} is not tonecast {' '.join(options)} --level-test's WAV" \
                + first_difference(got, want)
            print(f"{name}: the bytes of tonecast {' '.join([*options, '--level-test'])} wav")
        page.load("?level-test")
        page.wait_for(lambda: page.state() == "stopped", "the level test to open again from its address")
        assert page.script("return document.getElementById('level').value") == "50", \
            "the level asked for was lost"
        print("a reload opens the level test again; the level asked for is kept")


def test_phone(site, tape):
    # As the page plays in Chromium, and through a media element as on an
    # iPhone, which plays while the deck does and pauses after it.
    for query in ("", "?mediaElement"):
        play_keys(site, tape, query)


def play_keys(site, tape, query):
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load(query)
        held = lambda: driver.execute_async_script(  # noqa: E731
            "const done = arguments[arguments.length - 1]; window.tonecast.wakeLockHeld.then(done)")
        through_element = query != ""
        assert page.script("return 'wakeLock' in navigator && 'mediaSession' in navigator"), \
            "this Chromium has no wake lock or Media Session"
        assert page.open_file(tape) == "stopped", page.shown_reason()
        assert not held(), "a wake lock is held before Play"
        name = os.path.basename(tape)

        page.element("#play").click()
        page.wait_for(lambda: page.state() == "playing", "playback to start")
        page.wait_for(held, "the wake lock while playing")
        assert page.script("return window.tonecast.audioPath") == ("element" if through_element else "context")
        metadata = page.script("return window.tonecast.mediaMetadata()")
        assert metadata["album"] == name and metadata["state"] == "playing", metadata
        page.wait_for(lambda: page.script("return window.tonecast.mediaMetadata().title")
                      == page.text("nowPlaying") != "", "the Media Session to name the block now playing")
        print(f"playing through the {page.script('return window.tonecast.audioPath')}: a wake lock held; "
              f"the lock screen shows {metadata['album']!r}, "
              f"{page.script('return window.tonecast.mediaMetadata().title')!r}")

        # The lock screen's keys, and what each leaves of the wake lock and
        # the media element.
        steps = [("pause", "paused", False), ("play", "playing", True), ("stop", "stopped", False),
                 ("play", "playing", True)]
        for action, state, locked in steps:
            page.script("window.tonecast.mediaAction(arguments[0])", action)
            page.wait_for(lambda: page.state() == state, f"{action} to leave the deck {state}")
            page.wait_for(lambda: held() == locked, f"the wake lock {'held' if locked else 'let go'} after {action}")
            if through_element:
                page.wait_for(lambda: page.element_paused() is not locked,
                              f"the media element {'playing' if locked else 'paused'} after {action}", timeout=5)
            else:
                assert page.element_paused() is None, "a media element plays where the page needs none"
            print(f"{action}: the deck is {state}, the wake lock {'held' if locked else 'let go'}"
                  + (f", the element {'playing' if locked else 'paused'}" if through_element else ""))
        if through_element:
            # The phone pauses the element itself (its headphones pulled
            # out): the deck pauses where it is, and Play plays on.
            page.script("window.tonecast.mediaElement.pause()")
            page.wait_for(lambda: page.state() == "paused", "the deck to pause with its media element")
            page.wait_for(lambda: not held(), "the wake lock to go with the element paused by the phone")
            page.script("window.tonecast.mediaAction('play')")
            page.wait_for(lambda: page.state() == "playing" and page.element_paused() is False,
                          "the deck and its element to play again")
            print("the element paused by the phone: the deck paused, and played on at play")
        for action in ("nexttrack", "previoustrack"):
            before = page.script("return window.tonecast.windCount")
            page.script("window.tonecast.mediaAction(arguments[0])", action)
            page.wait_for(lambda: page.script("return window.tonecast.windCount") > before, f"{action} to wind")
            print(f"{action}: the deck winds a file")

        # At the tape's end the lock goes, and the element pauses.
        page.script("window.tonecast.mediaAction('pause')")
        blocks = page.script("return window.tonecast.survey.blocks")
        page.script(f"document.querySelector('#picture rect.block[data-block=\"{len(blocks) - 1}\"]')"
                    ".dispatchEvent(new MouseEvent('click', { bubbles: true }))")
        page.script("window.tonecast.mediaAction('play')")
        page.wait_for(lambda: page.state() == "ended", "the end of the tape", timeout=120)
        page.wait_for(lambda: not held(), "the wake lock to go at the end")
        if through_element:
            page.wait_for(page.element_paused, "the media element to pause at the end", timeout=5)
        print("at the end: the wake lock let go" + (", the element paused" if through_element else ""))


def main():
    site, tonecast, case = sys.argv[1:4]
    tape = sys.argv[4] if len(sys.argv) > 4 else None
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    if case == "signal":
        test_signal(site, tonecast, tape)
    elif case == "level-test":
        test_level_test(site, tonecast)
    elif case == "phone":
        test_phone(site, tape)
    else:
        sys.exit(f"no such case: {case}")


if __name__ == "__main__":
    main()
