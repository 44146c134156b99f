#!/usr/bin/python3
"""The web page against the console program, in headless Chromium.

  web_page_test.py SITE TONECAST wav TAPE...   the saved WAV is `tonecast TAPE wav`
                                               byte for byte, the table holds
                                               `tonecast --list TAPE`
  web_page_test.py SITE TONECAST turbo TAPE... with the turbo switch on, the WAV
                                               and the table are `tonecast --turbo`'s
                                               (a recording's as recorded); off
                                               again, the plain WAV
  web_page_test.py SITE TONECAST keys TAPE     winding by key, by a click in the
                                               table and in the picture plays what
                                               the console's keys play from there
  web_page_test.py SITE TONECAST ways TAPE     drop and ?tape= open as the picker;
                                               offline once open
  web_page_test.py SITE TONECAST refusals      refused tapes show the console's
                                               reason and leave the page usable
  web_page_test.py SITE TONECAST damaged      gzip and zlib streams cut short,
                                               damaged or followed by junk play
                                               as the console plays them
  web_page_test.py SITE TONECAST corpus DIR    every damaged input ends in a
                                               shown outcome, in bounded time
  web_page_test.py SITE TONECAST screenshot TAPE PNG
  web_page_test.py SITE TONECAST size          the site is at most 400 kB

The real-time run through a sound server is realtime.py.
"""
import contextlib
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import page_session
from page_session import Page

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import csw  # noqa: E402
from make_test_recording import Cassette, block, contents, saved_file  # noqa: E402  (the filing system's block, CRCs and all)

SAMPLE_RATE = 44100
BUFFER = 22050


def console_run(tonecast, arguments, directory, keys=b""):
    """Runs the console program with `keys` as its whole input."""
    keys_path = os.path.join(directory, "keys")
    with open(keys_path, "wb") as f:
        f.write(keys)
    with open(keys_path, "rb") as keys_in:
        return subprocess.run([tonecast, *arguments], stdin=keys_in, cwd=directory, capture_output=True,
                              timeout=600)


def console_wav(tonecast, tape, directory, options=()):
    out = os.path.join(directory, "console.wav")
    run = console_run(tonecast, [*options, tape, "wav", out], directory)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(out, "rb") as f:
        return f.read()


def console_catalogue(tonecast, tape, directory, options=()):
    run = console_run(tonecast, ["--list", *options, tape], directory)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout.decode("latin-1").splitlines()


def words(text):
    return " ".join(text.split())


def shown_catalogue(page):
    """The table's rows, head to foot, each as its cells' words."""
    return page.script("""
        return [...document.querySelectorAll('#catalogue tr')].map(
            (row) => [...row.cells].map((cell) => cell.textContent).join(' '));""")


def check_wav(page, tonecast, tape, downloads, work, turbo=False, state=None):
    """Opens the tape, unless the page has opened it already and settled in
    `state`; then its table and saved WAV must be the console's, under
    `--turbo` when `turbo` is set."""
    name = os.path.basename(tape)
    if state is None:
        state = page.open_file(tape)
    assert state == "stopped", f"{name}: the page {state}: {page.shown_reason()}"
    options = ["--turbo"] if turbo else []
    shows_turbo = page.element("#turboState").is_displayed()
    assert shows_turbo == turbo, f"{name}: the status {'shows' if shows_turbo else 'lacks'} turbo"
    expected = [words(line) for line in console_catalogue(tonecast, tape, work, options)]
    shown = [words(row) for row in shown_catalogue(page)]
    assert shown == expected, f"{name}: the table holds\n" + "\n".join(shown) + "\nand --list prints\n" + "\n".join(expected)

    wav_name = os.path.splitext(name)[0]
    if name.endswith(".zip"):
        # Named after the tape inside.
        with zipfile.ZipFile(tape) as archive:
            member = [n for n in archive.namelist() if n.lower().endswith((".uef", ".csw"))][0]
        wav_name = os.path.splitext(os.path.basename(member))[0]
    wav_name += "-turbo.wav" if turbo else ".wav"
    for old in os.listdir(downloads):
        os.remove(os.path.join(downloads, old))
    page.element("#save").click()
    saved = page_session.wait_for_download(downloads, wav_name, timeout=120)
    with open(saved, "rb") as f:
        got = f.read()
    want = console_wav(tonecast, tape, work, options)
    assert got == want, (f"{name}: the saved WAV ({len(got)} bytes) differs from tonecast's ({len(want)} bytes)"
                         + first_difference(got, want))
    print(f"{name}: catalogue of {len(expected)} lines and WAV of {len(got)} bytes as the console's"
          + (" under turbo" if turbo else ""))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f" first at byte {i}: {x} against {y}"
    return ""


@contextlib.contextmanager
def saving_page(site):
    """The page, loaded in a browser that saves into a folder of its own;
    yields it with that folder and one for the console's runs."""
    downloads = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    try:
        with page_session.served(site) as address, page_session.browser(downloads) as driver:
            page = Page(driver, address)
            page.load()
            yield page, downloads, work
    finally:
        shutil.rmtree(downloads)
        shutil.rmtree(work)


def test_wav(site, tonecast, tapes):
    with saving_page(site) as (page, downloads, work):
        for tape in tapes:
            check_wav(page, tonecast, tape, downloads, work)


# ---- Turbo ----

def switch_turbo(page, how):
    """Turns the switch over with the tape open, by a click on its label or
    by Space on the switch; the page opens the tape again, and settles."""
    before = page.opened()
    if how == "click":
        page.element("label.turbo").click()
    else:
        page.element("#turbo").send_keys(Keys.SPACE)
    return page.settle(before)


def check_turbo_wind(page, tonecast, tape, work):
    """A click on block 2 in the picture, while the tape plays under turbo,
    plays what the console's Left plays under --turbo from within that
    block: the places are turbo's."""
    lead_ins = [block["leadIn"] for block in page.script("return window.tonecast.survey.blocks")]
    page.element("#play").click()
    page.wait_for(lambda: page.state() == "playing", "playback to start")
    before = page.script("return window.tonecast.windCount")
    page.script("document.querySelector('#picture rect.block[data-block=\"2\"]')"
                ".dispatchEvent(new MouseEvent('click', { bubbles: true }))")
    at = wait_until_wound(page, before)
    assert at == lead_ins[2], f"the picture winds to {at}, not block 2's lead-in {lead_ins[2]}"
    within = -(-at // BUFFER)
    assert within * BUFFER < lead_ins[3], "block 2 is shorter than a buffer"
    samples = console_samples(tonecast, tape, work, b"x" + b"a" * within + CONSOLE_KEYS["ArrowLeft"], ["--turbo"])
    heard = heard_after_wind(page, at)
    assert heard == samples[within * BUFFER:][:len(heard)], "after the wind the page plays other samples than --turbo"
    page.element("#stop").click()
    print(f"{os.path.basename(tape)}: a wind under turbo plays what the console's Left plays under --turbo")


def test_turbo(site, tonecast, tapes):
    """The first tape is switched to turbo once open and back at the end;
    the others open with the switch on.  A recording plays as recorded and
    says so."""
    with saving_page(site) as (page, downloads, work):
        first = tapes[0]
        assert page.open_file(first) == "stopped", page.shown_reason()
        check_wav(page, tonecast, first, downloads, work, turbo=True, state=switch_turbo(page, "click"))
        assert page.element("#turbo").is_selected()
        for tape in tapes[1:]:
            name = os.path.basename(tape)
            recording = name.lower().endswith(".csw")
            check_wav(page, tonecast, tape, downloads, work, turbo=not recording)
            note = page.element("#turboNote")
            assert note.is_displayed() == recording, f"{name}: the note is {'shown' if note.is_displayed() else 'not shown'}"
            if recording:
                assert note.text == f"{name}: a CSW recording plays as recorded: turbo is for UEF tapes", note.text
                print(f"{name}: the note says {note.text!r}")
            if name == "showcase.uef":
                check_turbo_wind(page, tonecast, tape, work)
        page.open_file(first)
        check_wav(page, tonecast, first, downloads, work, state=switch_turbo(page, "space"))
        assert not page.element("#turbo").is_selected()


# ---- Keys and clicks ----

def console_samples(tonecast, tape, work, keys, options=()):
    """sound.raw of a file-mode run whose input is `keys`; the first key
    starts playback, each after it is read before one buffer."""
    path = os.path.join(work, "sound.raw")
    if os.path.exists(path):
        os.remove(path)
    run = console_run(tonecast, [*options, tape, "file"], work, keys)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(path, "rb") as f:
        return f.read()


# Keys as the console's terminal reads them, and as the page's keyboard sends.
CONSOLE_KEYS = {"ArrowLeft": b"\x1b[D", "ArrowRight": b"\x1b[C", "ArrowUp": b"\x1b[A", "ArrowDown": b"\x1b[B"}
PAGE_KEYS = {"ArrowLeft": Keys.ARROW_LEFT, "ArrowRight": Keys.ARROW_RIGHT, "ArrowUp": Keys.ARROW_UP,
             "ArrowDown": Keys.ARROW_DOWN}


def heard_after_wind(page, sample, seconds=1.0):
    """The samples the player played from `sample`, where the last wind put
    the tape, for `seconds`."""
    want = int(seconds * SAMPLE_RATE)
    page.wait_for(lambda: page.script("return window.tonecast.position") >= sample + want + 2048,
                  "the page to play on after the wind", timeout=30)
    report = page.report()
    assert report["keptFrom"] == sample, f"the player plays from {report['keptFrom']}, not {sample}"
    kept = bytes(report["kept"].values()) if isinstance(report["kept"], dict) else bytes(report["kept"])
    return kept[:want]


def wait_until_wound(page, before):
    page.wait_for(lambda: page.script("return window.tonecast.windCount") > before, "the deck to wind")
    return page.script("return window.tonecast.lastWind")


def check_now_playing(page, blocks, block):
    """Where a wind has just left the tape, at a block's lead-in, that block
    is the one now playing: the status names it and the table marks its
    file.  The page shows it as the wind comes, and the block lasts longer
    than the moment it takes to look."""
    first = max(i for i in range(block + 1) if blocks[i]["startsFile"])
    shown = page.text("nowPlaying")
    assert shown == f"{blocks[block]['name']} block {blocks[block]['number']:02X}", \
        f"at block {block}'s lead-in the status shows {shown!r}"
    marked = page.script("return [...document.querySelectorAll('#catalogue tr.playing')]"
                         ".map((row) => Number(row.dataset.block))")
    assert marked == [first], f"at block {block} the table marks the files of blocks {marked}, not {first}"


def test_keys(site, tonecast, tape):
    work = tempfile.mkdtemp()
    try:
        plain = console_samples(tonecast, tape, work, b"x")
        with page_session.served(site) as address, page_session.browser() as driver:
            page = Page(driver, address)
            page.load()
            assert page.open_file(tape) == "stopped"
            blocks = page.script("return window.tonecast.survey.blocks")
            lead_ins = [block["leadIn"] for block in blocks]
            assert len(lead_ins) >= 3, "the tape needs three blocks"
            page.element("#play").click()
            page.wait_for(lambda: page.state() == "playing", "playback to start")

            def console_from(keys_before, key):
                """What the console plays after `key`, pressed once
                `keys_before` buffers have been played."""
                samples = console_samples(tonecast, tape, work, b"x" + b"a" * keys_before + CONSOLE_KEYS[key])
                return samples[keys_before * BUFFER:]

            checked = 0
            # By a click on a file in the table and on a block in the picture:
            # the console's Left from within that block lands on the same
            # lead-in.
            for how, css in (("table", "#catalogue tbody tr.file[data-block='{}']"),
                             ("picture", "#picture rect.block[data-block='{}']")):
                block = 0 if how == "table" else 2
                before = page.script("return window.tonecast.windCount")
                target = page.element(css.format(block))
                ActionChains(driver).move_to_element(target).click().perform() if how == "picture" else target.click()
                at = wait_until_wound(page, before)
                assert at == lead_ins[block], f"the {how} winds to {at}, not block {block}'s lead-in {lead_ins[block]}"
                check_now_playing(page, blocks, block)
                within = -(-lead_ins[block] // BUFFER)
                end = lead_ins[block + 1] if block + 1 < len(lead_ins) else len(plain)
                assert within * BUFFER < end, "the block is shorter than a buffer"
                expected = console_from(within, "ArrowLeft")
                heard = heard_after_wind(page, at)
                assert heard == expected[:len(heard)], f"after a click in the {how} the page plays other samples"
                checked += 1

            # By key, from where the page is when the key comes: the console
            # is given the same place, in whole buffers, between the same
            # lead-ins.
            for key in ("ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"):
                page.wait_for(lambda: page.script("return window.tonecast.position") > lead_ins[1] + BUFFER,
                              "playback to pass block 1")
                before = page.script("return window.tonecast.windCount")
                ActionChains(driver).send_keys(PAGE_KEYS[key]).perform()
                at = wait_until_wound(page, before)
                check_now_playing(page, blocks, lead_ins.index(at))
                pressed_at = page.script("return window.tonecast.keyPosition")
                buffers = pressed_at // BUFFER
                if any(buffers * BUFFER < lead_in <= pressed_at for lead_in in lead_ins):
                    buffers += 1
                assert not any(pressed_at < lead_in <= buffers * BUFFER for lead_in in lead_ins)
                expected = console_from(buffers, key)
                heard = heard_after_wind(page, at)
                assert heard == expected[:len(heard)], f"after {key} at {pressed_at} the page plays other samples"
                checked += 1
                if key in ("ArrowDown",):
                    # Back to block 1 for the next key.
                    before = page.script("return window.tonecast.windCount")
                    page.element("#catalogue tbody tr.file[data-block='0']").click()
                    wait_until_wound(page, before)
            # Left pressed again within two seconds goes one block further
            # back, as on the console.
            page.wait_for(lambda: page.script("return window.tonecast.position") > lead_ins[2] + BUFFER,
                          "playback to pass block 2", timeout=60)
            before = page.script("return window.tonecast.windCount")
            ActionChains(driver).send_keys(Keys.ARROW_LEFT).perform()
            first = wait_until_wound(page, before)
            ActionChains(driver).send_keys(Keys.ARROW_LEFT).perform()
            second = wait_until_wound(page, before + 1)
            assert lead_ins.index(second) == lead_ins.index(first) - 1, "Left again went to another block"
            checked += 1
            print(f"{checked} winds play what the console's keys play from the same place")
    finally:
        shutil.rmtree(work)


# ---- Refusals ----

def uef(chunks, minor=10):
    out = b"UEF File!\0" + bytes([minor, 0])
    for chunk_id, data in chunks:
        out += struct.pack("<HI", chunk_id, len(data)) + data
    return out


def keys_tape():
    """Three files of two, two and one blocks of 256 bytes (2.4 s each),
    each block after 1.5 s of carrier: about 20 s of tape."""
    chunks = [(0x0112, struct.pack("<H", 300))]
    for name, count in (("ONE", 2), ("TWO", 2), ("THREE", 1)):
        for number in range(count):
            data = bytes((number * 7 + i) & 0xFF for i in range(256))
            chunks.append((0x0110, struct.pack("<H", 3600)))
            chunks.append((0x0100, block(name, number, data, number == count - 1)))
        chunks.append((0x0112, struct.pack("<H", 600)))
    return uef(chunks)


def showcase_tape():
    """A tape with something of everything the page shows: three files, a
    block missing, one damaged, and data in no block between them."""
    chunks = [(0x0112, struct.pack("<H", 300))]

    def file(name, numbers, count, damaged=()):
        for number in numbers:
            data = bytearray((number * 11 + i * 5) & 0xFF for i in range(256))
            encoded = bytearray(block(name, number, bytes(data), number == count - 1))
            if number in damaged:
                encoded[-3] ^= 0xFF
            chunks.append((0x0110, struct.pack("<H", 2400)))
            chunks.append((0x0100, bytes(encoded)))
        chunks.append((0x0112, struct.pack("<H", 1200)))

    file("LOADER", range(2), 2)
    file("GAME", (0, 1, 3, 4, 5), 6, damaged=(4,))
    chunks.append((0x0110, struct.pack("<H", 2400)))
    chunks.append((0x0102, b"\0" + bytes((i * 97 + 13) & 0xFF for i in range(600))))
    chunks.append((0x0112, struct.pack("<H", 1200)))
    file("LEVELS", range(3), 3)
    return uef(chunks)


def write_tapes(directory, demo):
    """The tapes the tests open: keys.uef, showcase.uef, and the demo tape (gzip-compressed
    as it ships) unpacked, and in a zip archive with a text beside it."""
    os.makedirs(directory, exist_ok=True)
    with open(demo, "rb") as f:
        shipped = f.read()
    with open(os.path.join(directory, "keys.uef"), "wb") as f:
        f.write(keys_tape())
    with open(os.path.join(directory, "showcase.uef"), "wb") as f:
        f.write(showcase_tape())
    with open(os.path.join(directory, "demo-plain.uef"), "wb") as f:
        f.write(gzip.decompress(shipped))
    with zipfile.ZipFile(os.path.join(directory, "demo.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("demo.txt", "The demonstration tape.\n")
        archive.writestr("tapes/demo.uef", shipped)


def refused_inputs(directory):
    """Each input, with what the page must say of it: the console's words."""
    good = uef([(0x0110, struct.pack("<H", 600))])
    cases = []

    def write(name, data):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    cases.append(write("bad.uef", b"Not a tape at all, just some text.\n"))
    cases.append(write("newer.uef", b"UEF File!\0" + bytes([1, 1])))
    cases.append(write("version3.csw", b"Compressed Square Wave\x1a" + bytes([3, 0]) + bytes(40)))
    with zipfile.ZipFile(os.path.join(directory, "notape.zip"), "w") as archive:
        archive.writestr("readme.txt", "no tape in here")
        archive.writestr("inner.zip", b"PK\x05\x06" + bytes(18))
    cases.append(os.path.join(directory, "notape.zip"))
    with zipfile.ZipFile(os.path.join(directory, "several.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("side1.uef", gzip.compress(good))
        archive.writestr("side2.uef", good)
    cases.append(os.path.join(directory, "several.zip"))
    return cases


def console_refusal(tonecast, tape, work):
    run = console_run(tonecast, ["--list", tape], work)
    assert run.returncode == 2, f"the console played {tape}"
    assert run.stdout.decode() == "ERROR : cannot open UEF\n"
    reason = run.stderr.decode().rstrip("\n")
    prefix = f"tonecast: {tape}: "
    assert reason.startswith(prefix), reason
    return reason[len(prefix):]


def test_refusals(site, tonecast):
    work = tempfile.mkdtemp()
    try:
        cases = refused_inputs(work)
        with page_session.served(site) as address, page_session.browser() as driver:
            page = Page(driver, address)
            page.load()
            good = os.path.join(work, "good.uef")
            with open(good, "wb") as f:
                f.write(uef([(0x0110, struct.pack("<H", 600))]))
            for tape in cases:
                name = os.path.basename(tape)
                reason = console_refusal(tonecast, tape, work).replace(tape, name)
                state = page.open_file(tape)
                expected_state = "choose" if name == "several.zip" else "refused"
                assert state == expected_state, f"{name}: the page is {state}"
                shown = page.shown_reason()
                assert shown == f"{name}: {reason}", f"{name}: the page says {shown!r}, the console {reason!r}"
                # Still usable: a good tape opens after it.
                assert page.open_file(good) == "stopped", f"after {name} the page opens no tape"
                assert page.element("#message").get_attribute("hidden") is not None
                print(f"{name}: refused with the console's reason: {reason.splitlines()[0]}")
            # Several tapes: both are offered, and each opens when chosen.
            for index, member in enumerate(("side1.uef", "side2.uef")):
                assert page.open_file(os.path.join(work, "several.zip")) == "choose"
                choices = page.elements("#choices button")
                assert [c.text for c in choices] == ["side1.uef", "side2.uef"]
                before = page.opened()
                choices[index].click()
                assert page.settle(before) == "stopped"
                assert page.text("tapeName") == f"several.zip / {member}"
            print("several.zip: each of its tapes opens when chosen")
    finally:
        shutil.rmtree(work)


# ---- The three ways to open ----

def test_ways(site, tape):
    """A tape dropped on the page, and one named by ?tape= relative to the
    page, open as through the picker; an address that cannot be fetched is
    refused with the reason."""
    folder = os.path.dirname(os.path.abspath(tape))
    name = os.path.basename(tape)
    with page_session.served(site, folder) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load()
        assert page.open_file(tape) == "stopped"
        picked = page.script("return window.tonecast.survey")
        picked_name = page.text("tapeName")

        before = page.opened()
        page.script("""
            const [address, name] = arguments;
            fetch(address).then((response) => response.arrayBuffer()).then((bytes) => {
              const dropped = new DataTransfer();
              dropped.items.add(new File([bytes], name));
              const target = document.querySelector('#catalogue');
              target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dropped, bubbles: true }));
              target.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true }));
            });""", f"extra/{name}", name)
        assert page.settle(before) == "stopped", page.shown_reason()
        assert page.script("return window.tonecast.survey") == picked, "the dropped tape differs"
        assert page.element("#dropZone").get_attribute("hidden") is not None

        page.load(f"?tape=extra/{name}")
        page.settle(0)
        assert page.state() == "stopped", page.shown_reason()
        assert page.text("tapeName") == picked_name
        assert page.script("return window.tonecast.survey") == picked, "the tape named by ?tape= differs"

        page.load("?tape=extra/no-such-tape.uef")
        page.settle(0)
        assert page.state() == "refused"
        assert page.shown_reason() == "no-such-tape.uef: cannot be fetched (404 File not found)", page.shown_reason()
    print(f"{name} opens dropped and by ?tape= as through the picker; a missing address is refused")

    # Offline once open: with the site gone, another tape opens, plays and
    # is saved.
    downloads = tempfile.mkdtemp()
    try:
        with page_session.served(site) as address, page_session.browser(downloads) as driver:
            page = Page(driver, address)
            page.load()
            page.wait_for(lambda: page.script("return window.tonecast.ready"), "the page to be ready")
            page_session.stop_serving(address)
            assert page.open_file(tape) == "stopped", page.shown_reason()
            page.element("#play").click()
            page.wait_for(lambda: page.script("return window.tonecast.position") > 22050, "playback offline")
            page.element("#save").click()
            page.wait_for(lambda: page.script("return window.tonecast.lastSave") is not None, "the WAV offline")
            page_session.wait_for_download(downloads, page.script("return window.tonecast.lastSave.name"))
        print("with the site gone, a tape opens, plays and is saved")
    finally:
        shutil.rmtree(downloads)


# ---- Damaged streams ----

def flushed(data, split, wbits):
    """`data` deflated in a gzip (wbits 31) or zlib (15) wrapper, with a full
    flush after its first `split` bytes: the stream, and where the data
    after the flush starts in it."""
    packer = zlib.compressobj(9, zlib.DEFLATED, wbits)
    head = packer.compress(data[:split]) + packer.flush(zlib.Z_FULL_FLUSH)
    return head + packer.compress(data[split:]) + packer.flush(), len(head)


def zlib_says(stream, wbits):
    inflater = zlib.decompressobj(wbits)
    try:
        inflater.decompress(stream)
    except zlib.error as error:
        return str(error).split(": ")[-1]
    return "ended" if inflater.eof else "cut short"


def damaged(stream, flush, wbits):
    """The stream as the page must meet it as zlib does, each as zlib sees
    it: whole, its data's check wrong, cut short in the data after the
    flush, with junk after its end, and the block after the flush of the
    reserved type 3 (0x07: the last block)."""
    trailer = 8 if wbits == 31 else 4
    bad_check = bytearray(stream)
    bad_check[-trailer] ^= 0xFF
    invalid = bytearray(stream)
    invalid[flush] = 0x07
    cases = {
        "whole": (stream, "ended"),
        "bad-check": (bytes(bad_check), "incorrect data check"),
        "cut": (stream[:(flush + len(stream)) // 2], "cut short"),
        "junk-after": (stream + b"junk after the end", "ended"),
        "invalid-block": (bytes(invalid), "invalid block type"),
    }
    for name, (bytes_, expected) in cases.items():
        assert zlib_says(bytes_, wbits) == expected, f"{name}: zlib says {zlib_says(bytes_, wbits)}"
    return {name: bytes_ for name, (bytes_, _) in cases.items()}


def damaged_tapes(directory):
    """A gzip UEF and a CSW recording with Z-RLE pulses, each damaged in
    every way of damaged(): the UEF larger than the console's 16 KiB pieces
    of inflated data, text before the flush and noise after it (which
    deflate stores as it is), so that some of it comes before the damage;
    the recording's pulses flushed halfway."""
    text = b"".join(b"%d PRINT \"LINE %d OF THE TEXT\"\r" % (n * 10, n) for n in range(1000))
    chunks = [(0x0110, struct.pack("<H", 600))]
    for name, data in (("TEXT", text[:20480]), ("NOISE", contents(10240, 7))):
        count = len(data) // 256
        for number in range(count):
            chunks.append((0x0100, block(name, number, data[number * 256:(number + 1) * 256], number == count - 1)))
            chunks.append((0x0110, struct.pack("<H", 300)))
    tape = uef(chunks)
    noise_starts = len(uef(chunks[:1 + 2 * 80]))
    paths = []
    for case, stream in damaged(*flushed(tape, noise_starts, 31), 31).items():
        paths.append(os.path.join(directory, f"gzip-{case}.uef"))
        with open(paths[-1], "wb") as f:
            f.write(stream)

    cassette = Cassette(csw.OUTPUT_RATE)
    saved_file(cassette, "PULSES", contents(2048, 3))
    pulses = csw.encode_rle(cassette.pulses)
    header = (csw.SIGNATURE + bytes([2, 0]) + struct.pack("<IIBBB", csw.OUTPUT_RATE, len(cassette.pulses), 2, 0, 0)
              + b"test recording".ljust(16, b"\0"))
    for case, stream in damaged(*flushed(pulses, len(pulses) // 2, 15), 15).items():
        paths.append(os.path.join(directory, f"zrle-{case}.csw"))
        with open(paths[-1], "wb") as f:
            f.write(header + stream)
    return paths


def test_damaged(site, tonecast):
    """Each damaged stream lists and saves what the console lists and
    saves: what zlib inflates before the damage, and no more."""
    tapes = tempfile.mkdtemp()
    try:
        with saving_page(site) as (page, downloads, work):
            for tape in damaged_tapes(tapes):
                check_wav(page, tonecast, tape, downloads, work)
    finally:
        shutil.rmtree(tapes)


# ---- The fuzz corpus ----

def console_outcome(tonecast, path, work):
    """What `tonecast --list` makes of a file: its catalogue's lines, or its
    reason for refusing it, naming the file as the page does."""
    run = console_run(tonecast, ["--list", path], work)
    if run.returncode == 0:
        return "stopped", [words(line) for line in run.stdout.decode("latin-1").splitlines()]
    reason = run.stderr.decode("latin-1").rstrip("\n")
    return "refused", reason[len("tonecast: "):].replace(path, os.path.basename(path))


def undecoded(outcome):
    """A recording of sound refused as one that cannot be read, with the
    words before its decoder's own reason: the console's is libsndfile, the
    page's the browser's, and their reasons differ."""
    state, reason = outcome
    found = re.match(r"(WAV|FLAC) recording that cannot be read: ", reason) if state == "refused" else None
    return found.group(0) if found else None


def decoders_differ(shown, expected):
    """The page's and the console's decoders part where a recording cannot
    be read: refused by both, for their own reasons, or a FLAC of which
    libsndfile reads no tone at all and the browser nothing."""
    if undecoded(expected) is not None:
        return undecoded(shown) == undecoded(expected)
    silent = expected[0] == "stopped" and expected[1][-1].startswith("Recording") \
        and expected[1][-1].endswith("FLAC, mono no steady tone heard 0 of 0 blocks read")
    return silent and undecoded(shown) == "FLAC recording that cannot be read: "


def page_outcome(page):
    if page.state() == "stopped":
        return "stopped", [words(row) for row in shown_catalogue(page)]
    return "refused", page.shown_reason()


def test_corpus(site, tonecast, corpus):
    """Every input ends in a shown outcome within the bound, and the core
    never fails; every one that is no zip archive ends as the console's
    --list does, catalogue or refusal, word for word (archives are read by
    another library, whose reasons for a damaged one differ, and so are
    recordings of sound: one either decoder cannot read is refused as one
    that cannot be read, for the browser's reason)."""
    bound = 10
    names = sorted(os.listdir(corpus))
    work = tempfile.mkdtemp()
    outcomes = {}
    compared = 0
    decoders = 0
    try:
        with page_session.served(site) as address, page_session.browser() as driver:
            page = Page(driver, address)
            page.load()
            slowest = 0.0
            for name in names:
                path = os.path.abspath(os.path.join(corpus, name))
                started = time.monotonic()
                before = page.opened()
                page.element("#picker").send_keys(path)
                page.wait_for(lambda: page.opened() > before and page.state() in ("stopped", "refused", "choose"),
                              f"{name} to end in a shown outcome", timeout=bound)
                slowest = max(slowest, time.monotonic() - started)
                failure = page.script("return window.tonecast.failure")
                assert failure is None, f"{name}: {failure}"
                state = page.state()
                if state != "stopped":
                    assert page.shown_reason().strip(), f"{name}: refused without a reason"
                outcomes[name] = state
                with open(path, "rb") as f:
                    archive = f.read(2) == b"PK"
                if not archive:
                    expected = console_outcome(tonecast, path, work)
                    shown = page_outcome(page)
                    if expected[0] == "refused":
                        expected = ("refused", expected[1].replace(f"{name}: ", "", 1))
                    if shown[0] == "refused":
                        shown = ("refused", shown[1].replace(f"{name}: ", "", 1))
                    if decoders_differ(shown, expected):
                        decoders += 1
                    else:
                        assert shown == expected, f"{name}: the page shows {shown!r}, the console {expected!r}"
                    compared += 1
    finally:
        shutil.rmtree(work)
    counts = {state: list(outcomes.values()).count(state) for state in sorted(set(outcomes.values()))}
    print(f"{len(names)} inputs, each shown within {slowest:.2f} s: {counts}; "
          f"{compared} that are no archive as the console's ({decoders} of them recordings that one decoder or "
          "both cannot read)")


# ---- Screenshot and size ----

def test_screenshot(site, tape, png):
    """The page with the tape open and wound to its fourth block, as on a
    computer, and as on a phone beside it (PNG with -phone before .png).  A
    wind lands on a sample of its own, so the pictures come out the same at
    every run."""
    phone = png[:-len(".png")] + "-phone.png"
    for path, width, height, mobile in ((png, 1100, 1000, False), (phone, 390, 844, True)):
        with page_session.served(site) as address, \
                page_session.browser(width=width, height=height, mobile=mobile) as driver:
            page = Page(driver, address)
            page.load()
            assert page.open_file(tape) == "stopped"
            page.script("document.querySelector('#picture rect.block[data-block=\"3\"]')"
                        ".dispatchEvent(new MouseEvent('click', { bubbles: true }))")
            page.wait_for(lambda: page.script("return window.tonecast.windCount") == 1, "the wind")
            if not mobile:
                height = page.script("return document.documentElement.scrollHeight")
                driver.set_window_size(width, min(max(height + 100, 600), 1400))
            time.sleep(0.3)
            driver.save_screenshot(path)
        print(f"saved {path}")


def test_size(site):
    total = sum(os.path.getsize(os.path.join(site, name)) for name in os.listdir(site))
    print(f"the site is {total} bytes: " + ", ".join(
        f"{name} {os.path.getsize(os.path.join(site, name))}" for name in sorted(os.listdir(site))))
    assert total <= 400 * 1000, "the site is over 400 kB"


def main():
    site, tonecast, case = sys.argv[1:4]
    rest = sys.argv[4:]
    if case == "write-tapes":
        write_tapes(*rest)
        return
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    if case == "wav":
        test_wav(site, tonecast, rest)
    elif case == "turbo":
        test_turbo(site, tonecast, rest)
    elif case == "keys":
        test_keys(site, tonecast, rest[0])
    elif case == "ways":
        test_ways(site, rest[0])
    elif case == "refusals":
        test_refusals(site, tonecast)
    elif case == "damaged":
        test_damaged(site, tonecast)
    elif case == "corpus":
        test_corpus(site, tonecast, rest[0])
    elif case == "screenshot":
        test_screenshot(site, rest[0], rest[1])
    elif case == "size":
        test_size(site)
    else:
        sys.exit(f"no such case: {case}")


if __name__ == "__main__":
    main()
