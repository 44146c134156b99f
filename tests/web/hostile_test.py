#!/usr/bin/python3
"""Tapes that would make huge files, in headless Chromium.

  hostile_test.py SITE huge-wav TONECAST FOLDER
                                         Save WAV on tapes of hours of gaps:
                                         refused with the reason, before any
                                         is filled, past the WAV format's
                                         4 GiB and, where the browser cannot
                                         write a file in pieces, past the
                                         page's 1 GiB; written in pieces to
                                         the file chosen where it can, as
                                         `tonecast TAPE wav` writes it
  hostile_test.py SITE addresses TAPE   ?tape= opens ARCHIVE.zip/MEMBER as the
                                        console does, and refuses with the
                                        reason a member not there, an address
                                        that decodes to no text, and a
                                        response past the page's bound, read
                                        no further than it; a zip's tapes stay
                                        offered once one is chosen, and the
                                        address names the tape open
  hostile_test.py SITE names FOLDER     members' names with controls, bidi
                                        overrides and thousands of
                                        characters: shown visible and short,
                                        and a tape of one saved under a name
                                        any file system takes
  hostile_test.py SITE abandon TAPE FOLDER
                                        a tape opened while a zip of 100,000
                                        members is still being read abandons
                                        that open: the tape opens, and the
                                        zip's outcome never shows
  hostile_test.py SITE lying-zips TONECAST TAPE FOLDER
                                        zips whose headers lie (a member that
                                        says 60 MiB and inflates to 400 MiB,
                                        sizes of 0, too small and too large,
                                        stored and deflated, a wrong CRC, a
                                        name twice): each ends as `tonecast
                                        --list` ends it, word for word
  hostile_test.py SITE many-files FOLDER
                                        tapes of 20,000 and 100,000 tiny
                                        files open, play at the browser's
                                        frame rate with the catalogue and
                                        the picture held to a bounded size,
                                        answer Pause at once, show their rows
                                        wherever the page is scrolled and Tab
                                        goes, and tell a screen reader of the
                                        file wound to out of view
  hostile_test.py SITE big-recording FOLDER
                                        CSW and WAV recordings of 230 MB
                                        opened again and again and switched
                                        to turbo and back play each time, and
                                        one of the same size refused again
                                        and again leaves nothing held: the
                                        browser's memory stays within the
                                        first open's and a few copies
  hostile_test.py SITE many-members TAPE FOLDER
                                        zips of a tape among 10,000 and 50,000
                                        other members open within a generous
                                        bound
"""
import contextlib
import functools
import gzip
import http.server
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import warnings
import zipfile

import page_session
from page_session import Page
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from web_page_test import block, console_outcome, page_outcome

SAMPLE_RATE = 44100
BUFFER = 22050
HEADER = 44


def gaps_uef(path, hours):
    """A UEF of nothing but gaps of an hour, the longest a gap plays (chunk
    0x0116, a gap in seconds as a 32-bit float)."""
    with open(path, "wb") as f:
        f.write(b"UEF File!\0" + bytes([10, 0]))
        for _ in range(hours):
            f.write(struct.pack("<HIf", 0x0116, 4, 3600.0))


def browser_memory(driver):
    """The resident memory of the browser's processes, in bytes."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    pids = [driver.service.process.pid]
    for pid in pids:
        pids.extend(child for child, parent in parents.items() if parent == pid)
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/statm") as f:
                total += int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        except OSError:
            pass
    return total


def save(page, driver):
    """Clicks Save WAV; returns the page's record of the save and the most
    memory the browser took on meanwhile."""
    page.script("window.tonecast.lastSave = null")
    before = browser_memory(driver)
    peak = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], browser_memory(driver))
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        page.element("#save").click()
        page.wait_for(lambda: page.script("return window.tonecast.lastSave") is not None, "the save to end", 120)
    finally:
        done.set()
        watcher.join()
    return page.script("return window.tonecast.lastSave"), peak[0] - before


def console_wav(tonecast, tape):
    """The size of `tonecast TAPE wav` and its header, read as it comes."""
    with subprocess.Popen([tonecast, tape, "wav", "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as run:
        header = run.stdout.read(HEADER)
        size = len(header)
        while piece := run.stdout.read(1 << 20):
            size += len(piece)
    return size, header


def test_huge_wav(site, tonecast, folder):
    os.makedirs(folder, exist_ok=True)
    forty = os.path.join(folder, "forty-hours.uef")
    eight = os.path.join(folder, "eight-hours.uef")
    gaps_uef(forty, 40)
    gaps_uef(eight, 8)
    eight_bytes, eight_header = console_wav(tonecast, eight)
    # Eight hours and the buffer in which the end is found.
    assert eight_bytes == HEADER + 8 * 3600 * SAMPLE_RATE + BUFFER, f"tonecast wrote {eight_bytes} bytes"
    with page_session.served(site) as address, page_session.browser(downloads=folder) as driver:
        page = Page(driver, address)
        page.load()
        page.wait_for(lambda: page.script("return window.tonecast.ready"), "the page to be ready")
        # (tape, how the browser writes files, the words the refusal holds,
        # or None where the file is written)
        cases = [
            (forty, "in pieces", "past the 4 GiB that a WAV file can hold"),
            (forty, "whole", "past the 4 GiB that a WAV file can hold"),
            (eight, "whole", "the page saves no more than 1 GiB at once"),
            (eight, "in pieces", None),
        ]
        for tape, writes, refusal in cases:
            what = f"{os.path.basename(tape)}, written {writes}"
            assert page.open_file(tape) == "stopped", what
            if writes == "whole":
                page.script("window.showSaveFilePicker = undefined")
            else:
                # The file the user would choose, in the page's private file
                # system, where the test can read it back.
                page.script("""window.showSaveFilePicker = async (options) => {
                    const folder = await navigator.storage.getDirectory();
                    return folder.getFileHandle(options.suggestedName, { create: true }); }""")
            result, peak = save(page, driver)
            if refusal is not None:
                assert refusal in (result.get("refused") or ""), f"{what}: {result}"
                assert refusal in page.shown_reason(), f"{what}: shown {page.shown_reason()!r}"
                # Refused before any is filled: at once, in little memory.
                assert result["milliseconds"] < 2000, f"{what}: refused after {result['milliseconds']:.0f} ms"
            else:
                assert "refused" not in result, f"{what}: {result}"
                assert result["size"] == eight_bytes, f"{what}: {result['size']} bytes, not {eight_bytes}"
                written = page.driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    navigator.storage.getDirectory()
                      .then((folder) => folder.getFileHandle(arguments[0])).then((handle) => handle.getFile())
                      .then(async (file) => done([file.size, Array.from(new Uint8Array(
                        await file.slice(0, 44).arrayBuffer()))]));""", result["name"])
                size, header = written
                header = bytes(header)
                assert size == eight_bytes, f"{what}: the file holds {size} bytes, not {eight_bytes}"
                assert header == eight_header, f"{what}: the header is {header!r}, not {eight_header!r}"
            # The saver's pieces come and go: never the whole file at once.
            assert peak < 256 * 1024 ** 2, f"{what}: the browser took on {peak / 1024 ** 2:.0f} MiB"
            print(f"{what}: {result.get('refused') or 'written'} in {result['milliseconds']:.0f} ms; "
                  f"the browser took on at most {peak / 1024 ** 2:.0f} MiB")


class Endless(page_session.QuietHandler):
    """The site's files, and /endless.uef, a response that never ends, of
    which what was sent is counted."""
    sent = 0

    def do_GET(self):
        if self.path != "/endless.uef":
            super().do_GET()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        piece = b"UEF File!\0" + bytes(1 << 20)
        try:
            while True:
                self.wfile.write(piece)
                Endless.sent += len(piece)
        except OSError:
            pass


@contextlib.contextmanager
def served_with_endless(site, extra):
    root = tempfile.mkdtemp()
    try:
        for name in os.listdir(site):
            os.symlink(os.path.join(os.path.abspath(site), name), os.path.join(root, name))
        os.symlink(extra, os.path.join(root, "extra"))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Endless, directory=root))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            yield f"http://127.0.0.1:{server.server_address[1]}/"
        finally:
            server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(root)


def asked_tape(page):
    return page.script("return new URLSearchParams(location.search).get('tape')")


def archive_keeps_its_list(page, folder):
    """The tapes of a zip stay offered once one is chosen, the one open shown
    with its archive's name and named by the address; one from disk clears
    the address, and a reload says it must be opened again."""
    page.load("?tape=extra/Games.zip")
    assert page.settle(0) == "choose", page.shown_reason()
    for index, (name, member) in enumerate((("Side A.uef", "Side%20A.uef"), ("Side B.uef", "tapes/Side%20B.uef"))):
        before = page.opened()
        page.elements("#choices button")[index].click()
        assert page.settle(before) == "stopped", page.shown_reason()
        assert page.text("tapeName") == f"Games.zip / {name}", page.text("tapeName")
        buttons = page.elements("#choices button")
        assert len(buttons) == 2, "the archive's other tape is no longer offered"
        assert [b.get_attribute("aria-current") for b in buttons] == ["true" if i == index else None for i in (0, 1)]
        assert asked_tape(page) == f"extra/Games.zip/{member}", asked_tape(page)
    # The address names the tape open: a reload opens it again.
    page.driver.refresh()
    page.wait_for(lambda: page.script("return window.tonecast && window.tonecast.openCount") == 1, "the reload")
    assert page.text("tapeName") == "Games.zip / Side B.uef", page.text("tapeName")
    # A tape from disk takes the tape out of the address; a reload says so.
    assert page.open_file(os.path.join(folder, "gap.uef")) == "stopped"
    assert asked_tape(page) is None, asked_tape(page)
    page.driver.refresh()
    page.wait_for(lambda: page.script("return !!window.tonecast"), "the reload")
    assert page.state() == "empty"
    assert "gap.uef was opened from this device" in page.shown_reason(), page.shown_reason()
    print("a zip's tapes stay offered once one is chosen; the address names the tape open; "
          "a reload of one from disk says to open it again")


def test_addresses(site, tape):
    folder = tempfile.mkdtemp()
    try:
        gap = os.path.join(folder, "gap.uef")
        gaps_uef(gap, 1)
        with zipfile.ZipFile(os.path.join(folder, "Games.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.write(tape, "Side A.uef")
            archive.write(gap, "tapes/Side B.uef")
        with served_with_endless(site, folder) as address, page_session.browser() as driver:
            page = Page(driver, address)
            # (the address, and the tape's name shown or the words of the
            # refusal)
            cases = [
                ("extra/Games.zip/Side%20A.uef", "Games.zip / Side A.uef", None),
                ("extra/Games.zip/tapes/Side%20B.uef", "Games.zip / Side B.uef", None),
                ("extra/Games.zip/Side%20C.uef", None, "no such member in Games.zip"),
                ("extra/gap.uef/Side%20A.uef", None, "cannot be fetched (404"),
                ("x%25E0.uef", None, "stands for no text"),
                ("endless.uef", None, "is larger than the 256 MiB a tape may be here"),
            ]
            for asked, name, refusal in cases:
                page.load(f"?tape={asked}")
                page.settle(0, timeout=60)
                if refusal is None:
                    assert page.state() == "stopped", f"{asked}: {page.state()}: {page.shown_reason()!r}"
                    assert page.text("tapeName") == name, f"{asked}: shown as {page.text('tapeName')!r}"
                else:
                    assert page.state() == "refused", f"{asked}: {page.state()}"
                    assert refusal in page.shown_reason(), f"{asked}: {page.shown_reason()!r}"
                print(f"{asked}: {name or page.shown_reason()}")
            assert page.script("return window.tonecast.survey") is None, "a refusal leaves no tape open"
            archive_keeps_its_list(page, folder)
            # The endless response was read no further than the bound and a
            # little the network held.
            assert Endless.sent < 512 * 1024 ** 2, f"the page took {Endless.sent >> 20} MiB of the endless response"
            print(f"of the endless response, {Endless.sent >> 20} MiB was sent")
    finally:
        shutil.rmtree(folder)


def test_names(site, folder):
    os.makedirs(folder, exist_ok=True)
    second = os.path.join(folder, "second.uef")
    with open(second, "wb") as f:
        f.write(b"UEF File!\0" + bytes([10, 0]) + struct.pack("<HIf", 0x0116, 4, 1.0))
    long_name = "L" * 300 + ".uef"
    # (the member's name, how a button shows it)
    members = [
        ("Side\u202eA.uef", "Side?A.uef"),
        ("C1\u0085name\u2066.uef", "C1?name?.uef"),
        (long_name, "L" * 40 + "\u2026" + "L" * 15 + ".uef"),
        ("x" * 60000 + ".uef", "x" * 40 + "\u2026" + "x" * 15 + ".uef"),
    ]
    archive_path = os.path.join(folder, "names.zip")
    with zipfile.ZipFile(archive_path, "w") as archive:
        for name, _ in members:
            archive.write(second, name)
    with page_session.served(site) as address, page_session.browser(downloads=folder) as driver:
        page = Page(driver, address)
        page.load()
        assert page.open_file(archive_path) == "choose", page.shown_reason()
        shown = [button.get_attribute("textContent") for button in page.elements("#choices button")]
        assert shown == [want for _, want in members], shown
        width = page.script("return [document.documentElement.scrollWidth, window.innerWidth]")
        assert width[0] <= width[1], f"the page is {width[0]} px wide in a window of {width[1]}"
        before = page.opened()
        page.elements("#choices button")[2].click()
        assert page.settle(before) == "stopped", page.shown_reason()
        assert page.text("tapeName") == "names.zip / " + "L" * 28 + "\u2026" + "L" * 15 + ".uef", page.text("tapeName")
        page.element("#save").click()
        page.wait_for(lambda: page.script("return window.tonecast.lastSave") is not None, "the save")
        saved = page.script("return window.tonecast.lastSave")
        want = "L" * 30 + "_" + "L" * 15 + ".wav"
        assert saved.get("name") == want, saved
        page_session.wait_for_download(folder, want)
    print("names with controls and thousands of characters show visible and short, and save under a short name")


def test_abandon(site, tape, folder):
    os.makedirs(folder, exist_ok=True)
    many = os.path.join(folder, "many.zip")
    with zipfile.ZipFile(many, "w") as archive:
        for index in range(100000):
            archive.writestr(f"m{index}.txt", b"no tape")
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load()
        page.wait_for(lambda: page.script("return window.tonecast.ready"), "the page to be ready")
        page.element("#picker").send_keys(many)
        page.wait_for(lambda: page.state() == "opening", "the zip's open to start")
        page.element("#picker").send_keys(os.path.abspath(tape))
        assert page.settle(0) == "stopped", page.shown_reason()
        name = os.path.basename(tape)
        assert page.text("tapeName") == name, page.text("tapeName")
        # Long after the zip would have been read, its outcome has not come.
        time.sleep(3)
        assert page.opened() == 1 and page.text("tapeName") == name, (page.opened(), page.shown_reason())
        assert page.script("return window.tonecast.failure") is None
    print(f"{name}, opened while a zip of 100,000 members was read, abandoned that open")


def zipped(members, method=zipfile.ZIP_DEFLATED):
    """A zip archive of (name, bytes) members, in memory; a name may come
    twice."""
    out = io.BytesIO()
    with warnings.catch_warnings(), zipfile.ZipFile(out, "w", method) as archive:
        warnings.simplefilter("ignore")
        for name, data in members:
            archive.writestr(name, data)
    return out.getvalue()


def stating(data, name, field, value):
    """The zip `data` with what member `name`'s local header and directory
    entry state of it changed: its unpacked "size" or its "crc"."""
    data = bytearray(data)
    encoded = name.encode()
    # (signature, where the name starts, where the field is)
    for signature, named, at in ((b"PK\3\4", 30, {"crc": 14, "size": 22}),
                                 (b"PK\1\2", 46, {"crc": 16, "size": 24})):
        header = data.find(signature)
        while header >= 0:
            if data[header + named:header + named + len(encoded)] == encoded:
                struct.pack_into("<I", data, header + at[field], value)
            header = data.find(signature, header + 4)
    return bytes(data)


def lying_zips(tape):
    """(file name, the archive, how it ends: "stopped" or "refused")."""
    plain = gzip.decompress(tape) if tape[:2] == b"\x1f\x8b" else tape
    stored = zipfile.ZIP_STORED
    # 400 MiB of a tape's first bytes and zeros: a few hundred KiB deflated.
    huge = plain[:12] + bytes(400 << 20)
    mib = 1 << 20
    return [
        # Its headers say 60 MiB; what comes out passes the 64 MiB bound.
        ("says-60-inflates-400.zip", stating(zipped([("tape.uef", huge)]), "tape.uef", "size", 60 * mib), "refused"),
        # Deflated, a member inflates as far as its stream goes, whatever
        # its headers say.
        ("says-0.zip", stating(zipped([("tape.uef", plain)]), "tape.uef", "size", 0), "stopped"),
        ("says-less.zip", stating(zipped([("tape.uef", plain)]), "tape.uef", "size", 100), "stopped"),
        ("says-more.zip", stating(zipped([("tape.uef", plain)]), "tape.uef", "size", len(plain) + 1000), "stopped"),
        ("says-100-mib.zip", stating(zipped([("tape.uef", plain)]), "tape.uef", "size", 100 * mib), "refused"),
        ("text-says-0.zip", stating(zipped([("read.txt", plain[:12] + b" a text"), ("tape.uef", plain)]),
                                    "read.txt", "size", 0), "refused"),
        ("text-says-100-mib.zip", stating(zipped([("read.txt", b"a text"), ("tape.uef", plain)]),
                                          "read.txt", "size", 100 * mib), "stopped"),
        # Stored, a member is as long as its data, and inconsistent when its
        # headers say otherwise.
        ("stored-says-0.zip", stating(zipped([("tape.uef", plain)], stored), "tape.uef", "size", 0), "refused"),
        ("stored-says-more.zip", stating(zipped([("tape.uef", plain)], stored), "tape.uef", "size", len(plain) + 1),
         "refused"),
        ("stored-says-100-mib.zip", stating(zipped([("tape.uef", plain)], stored), "tape.uef", "size", 100 * mib),
         "refused"),
        ("wrong-crc.zip", stating(zipped([("tape.uef", plain)]), "tape.uef", "crc", 12345), "refused"),
        ("stored-wrong-crc.zip", stating(zipped([("tape.uef", plain)], stored), "tape.uef", "crc", 12345), "refused"),
        # A name twice refuses the archive, a folder's too; names that differ
        # only in case are two names.
        ("tape-twice.zip", zipped([("tape.uef", plain), ("tape.uef", plain)]), "refused"),
        ("text-twice.zip", zipped([("a.txt", b"x"), ("a.txt", b"y"), ("tape.uef", plain)]), "refused"),
        ("folder-twice.zip", zipped([("d/", b""), ("d/", b""), ("tape.uef", plain)]), "refused"),
        ("case.zip", zipped([("A.txt", b"x"), ("a.txt", b"y"), ("tape.uef", plain)]), "stopped"),
    ]


def test_lying_zips(site, tonecast, tape, folder):
    os.makedirs(folder, exist_ok=True)
    with open(tape, "rb") as f:
        cases = lying_zips(f.read())
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load()
        for name, data, ends in cases:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            console = console_outcome(tonecast, path, folder)
            assert console[0] == ends, f"{name}: the console {console}"
            page.open_file(path)
            shown = page_outcome(page)
            assert shown == console, f"{name}: the page shows {shown!r}, the console {console!r}"
            # Tapes to choose from only where the console names several.
            offered = len(page.elements("#choices button"))
            assert (offered > 0) == ("tapes; name the one to play" in str(console[1])), f"{name}: {offered} offered"
            print(f"{name}: {console[1] if ends == 'refused' else console[1][-1]}")


def many_files_uef(path, count, first_block=0):
    """A UEF of `count` files of one block of one byte, each after a tenth
    of a second of carrier: about 0.35 s of tape a file.  A first block
    past 0 leaves each file's blocks before it missing: a problem line for
    every file."""
    with open(path, "wb") as f:
        f.write(b"UEF File!\0" + bytes([10, 0]))
        for index in range(count):
            data = block(f"F{index}", first_block, bytes([index & 0xFF]), True)
            f.write(struct.pack("<HIH", 0x0110, 2, 120) + struct.pack("<HI", 0x0100, len(data)) + data)


# What the page may hold of a tape's catalogue and picture, whatever its
# size: the elements a frame's work walks.
MOST_ELEMENTS = 12000


def frames(page, seconds):
    """The times between the page's animation frames over `seconds`."""
    page.script("""window.frameTimes = []; const tick = (t) => { if (window.frameTimes) {
        window.frameTimes.push(t); requestAnimationFrame(tick); } }; requestAnimationFrame(tick);""")
    time.sleep(seconds)
    times = page.script("const t = window.frameTimes; window.frameTimes = null; return t")
    return sorted(b - a for a, b in zip(times, times[1:]))


def rows_follow_the_view(page, rows):
    """Wherever the page is scrolled in the catalogue, the middle of the view
    shows one of its `rows`, the one about as far into it; Tab from the last
    file row in the page goes on to the next files'."""
    for share in (0.1, 0.9, 1.0, 0.5):
        page.script("""const body = document.querySelector('#catalogue tbody').getBoundingClientRect();
            scrollTo(0, scrollY + body.top + arguments[0] * body.height - innerHeight / 2);""", share)
        page.wait_for(lambda: page.script("""const row = document.elementFromPoint(innerWidth / 2,
            innerHeight / 2).closest('tr'); return !!row && row.dataset.row !== undefined;"""),
            f"a row in the middle of the view, {share:.0%} into the catalogue", timeout=10)
        shown = page.script("""return Number(document.elementFromPoint(innerWidth / 2, innerHeight / 2)
            .closest('tr').dataset.row)""")
        assert abs(shown - share * rows) < 0.02 * rows, f"{share:.0%} into the catalogue shows row {shown}"
    last = page.script("""const rows = document.querySelectorAll('#catalogue tbody tr.file');
        const row = rows[rows.length - 1]; row.focus(); return Number(row.dataset.file);""")
    for step in range(1, 4):
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        focused = page.script("return document.activeElement.dataset.file")
        assert focused == str(last + step), f"Tab from file {last + step - 1} went to {focused!r}"


def test_many_files(site, folder):
    os.makedirs(folder, exist_ok=True)
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load()
        page.wait_for(lambda: page.script("return window.tonecast.ready"), "the page to be ready")
        page.script("""window.states = []; new MutationObserver(() => window.states.push(
            [document.body.dataset.state, performance.now()])).observe(document.body, { attributes: true });
            document.addEventListener('click', (event) => { window.clickedAt = event.timeStamp; }, true);""")
        # (files, the first block of each, the catalogue's body rows)
        for count, first_block, rows in ((20000, 0, 20000), (100000, 0, 100000), (20000, 1, 40000)):
            what = f"{count} files" + (", each missing its first block" if first_block else "")
            tape = os.path.join(folder, f"files-{count}-{first_block}.uef")
            many_files_uef(tape, count, first_block)
            assert page.open_file(tape, timeout=120) == "stopped", page.shown_reason()
            opened = page.script("return window.tonecast.openMilliseconds")
            assert page.text("total") != "0:00"
            elements = page.script("return document.querySelectorAll('#catalogue *, #picture *').length")
            assert elements < MOST_ELEMENTS, f"{what}: the catalogue and picture hold {elements} elements"
            page.element("#play").click()
            page.wait_for(lambda: page.script("return window.tonecast.position") > 2 * SAMPLE_RATE, "playing", 60)
            gaps = frames(page, 3)
            median = gaps[len(gaps) // 2]
            # The browser draws at its own rate, not one the tape's size sets.
            assert median < 50, f"{what}: frames {median:.0f} ms apart"
            page.script("window.states = []")
            started = time.monotonic()
            page.element("#play").click()
            page.wait_for(lambda: page.state() == "paused", "Pause to answer", timeout=120)
            answered = time.monotonic() - started
            clicked, states = page.script("return [window.clickedAt, window.states]")
            in_page = states[0][1] - clicked
            assert answered < 2, f"{what}: Pause answered after {answered:.1f} s"
            # The file paused in is marked in the catalogue, and is where the
            # picture's block is.
            block = page.script("return Number(document.querySelector('#picture [aria-selected=true]').dataset.block)")
            marked = page.script("return Number(document.querySelector('#catalogue tr.playing').dataset.file)")
            assert marked == block, f"{what}: block {block} playing, file {marked} marked"
            rows_follow_the_view(page, rows)
            # Wound on by a file with the catalogue scrolled far from it, a
            # screen reader is told of the file, whose row is out of the page.
            page.press("ArrowDown")
            page.wait_for(lambda: f"file F{marked + 1}" in page.script(
                "return document.getElementById('announcement').textContent"), "the next file to be told")
            elements = page.script("return document.querySelectorAll('#catalogue *, #picture *').length")
            assert elements < MOST_ELEMENTS, f"{what}, scrolled: {elements} elements"
            print(f"{what}: opened in {opened:.0f} ms, frames {median:.1f} ms apart (the longest "
                  f"{gaps[-1]:.0f} ms), Pause answered in {answered * 1000:.0f} ms ({in_page:.1f} ms in the page), "
                  f"{elements} elements")
            page.script("scrollTo(0, 0)")


def big_csw(path, pulses, compression=1):
    """A CSW 2 recording of `pulses` pulses of 9 samples at 44,100 Hz (a
    tone near 2450 Hz: carrier), RLE, or of a compression that is none."""
    with open(path, "wb") as f:
        f.write(b"Compressed Square Wave\x1a" + bytes([2, 0])
                + struct.pack("<IIBBB", 44100, pulses, compression, 0, 0) + b"hostile_test".ljust(16, b"\0"))
        piece = bytes([9]) * (1 << 20)
        for left in range(pulses, 0, -len(piece)):
            f.write(piece[:left])


def big_wav(path, size):
    """A WAV recording of `size` bytes of samples, 16-bit mono at 44,100 Hz,
    of a 2400 Hz tone."""
    rate = SAMPLE_RATE
    second = struct.pack(f"<{rate}h", *(round(20000 * math.sin(2 * math.pi * 2400 * i / rate)) for i in range(rate)))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16) + b"data" + struct.pack("<I", size))
        for left in range(size, 0, -len(second)):
            f.write(second[:left])


def test_big_recording(site, folder):
    os.makedirs(folder, exist_ok=True)
    size = 230 * 1000 * 1000
    bad = os.path.join(folder, "big-refused.csw")
    big_csw(bad, size, compression=7)
    mib = 1024 * 1024
    # (the recording, how many times its size the browser may take on past
    # the first open, and the steps): a copy on its way to the core and one
    # let go but not yet collected, and for a WAV its samples decoded, as
    # floats twice its size, on their way beside its bytes
    cases = [
        ("big.csw", big_csw, 2.5, ["open", "open", "turbo", "turbo", "open", "turbo", "turbo", "refused", "refused",
                                   "refused", "refused", "open", "turbo"]),
        ("big.wav", big_wav, 4, ["open", "open", "turbo", "turbo", "open", "refused", "refused", "open"]),
    ]
    for name, make, copies, steps in cases:
        good = os.path.join(folder, name)
        make(good, size)
        with page_session.served(site) as address, page_session.browser() as driver:
            page = Page(driver, address)
            page.load()
            page.wait_for(lambda: page.script("return window.tonecast.ready"), "the page to be ready")
            print(f"{name}: the browser at {browser_memory(driver) / mib:.0f} MiB before it is opened")
            bound = None
            for step in steps:
                before = page.opened()
                if step == "turbo":
                    page.element("#turbo").click()
                else:
                    page.element("#picker").send_keys(good if step == "open" else bad)
                state = page.settle(before, timeout=120)
                failure = page.script("return window.tonecast.failure")
                assert failure is None, f"{name}, {step}: {failure}"
                if step == "refused":
                    assert state == "refused" and "CSW compression 7" in page.shown_reason(), page.shown_reason()
                else:
                    assert state == "stopped", f"{name}, {step}: {state}: {page.shown_reason()}"
                    # It plays: a second of it reaches the player.
                    page.element("#play").click()
                    page.wait_for(lambda: page.script("return window.tonecast.position") > SAMPLE_RATE,
                                  f"{name}, {step}: playing")
                    page.element("#play").click()
                memory = browser_memory(driver)
                if bound is None:
                    bound = memory + copies * size
                print(f"{name}, {step}: {state}, the browser at {memory / mib:.0f} MiB")
                assert memory < bound, f"{name}, {step}: the browser holds {memory / mib:.0f} MiB, past {bound / mib:.0f}"
        os.remove(good)
    os.remove(bad)


def test_many_members(site, tape, folder):
    os.makedirs(folder, exist_ok=True)
    with open(tape, "rb") as f:
        data = f.read()
    with page_session.served(site) as address, page_session.browser() as driver:
        page = Page(driver, address)
        page.load()
        for count in (10000, 50000):
            path = os.path.join(folder, f"members-{count}.zip")
            with zipfile.ZipFile(path, "w") as archive:
                for index in range(count):
                    archive.writestr(f"m{index}.txt", b"no tape")
                archive.writestr("tapes/tape.uef", data)
            started = time.monotonic()
            assert page.open_file(path, timeout=60) == "stopped", page.shown_reason()
            took = time.monotonic() - started
            assert page.text("tapeName") == f"members-{count}.zip / tape.uef", page.text("tapeName")
            print(f"a zip of a tape among {count} members opened in {took:.2f} s "
                  f"({page.script('return window.tonecast.openMilliseconds'):.0f} ms to the catalogue)")


def main():
    site, case = sys.argv[1:3]
    rest = sys.argv[3:]
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    if case == "huge-wav":
        test_huge_wav(site, rest[0], rest[1])
    elif case == "abandon":
        test_abandon(site, rest[0], rest[1])
    elif case == "names":
        test_names(site, rest[0])
    elif case == "addresses":
        test_addresses(site, rest[0])
    elif case == "lying-zips":
        test_lying_zips(site, *rest[:3])
    elif case == "many-files":
        test_many_files(site, rest[0])
    elif case == "big-recording":
        test_big_recording(site, rest[0])
    elif case == "many-members":
        test_many_members(site, *rest[:2])
    else:
        sys.exit(f"unknown case {case}")


if __name__ == "__main__":
    main()
