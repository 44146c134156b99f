#!/usr/bin/python3
"""The web page as an app, in headless Chromium.

  app_test.py SITE offline TAPE         after a first visit, with the site's
                                        server gone, the page reloads from its
                                        service worker, opens, plays and saves
                                        the WAV it saved online; ?tape= is
                                        never served from the worker's cache
  app_test.py SITE update WEB CMAKE     a new build is a new version, taken at
                                        the next visit, the old cache deleted
  app_test.py SITE policy TAPE          the page's Content-Security-Policy
                                        refuses what is not the site's, and the
                                        page opens (a tape from another site
                                        that allows it among them), plays and
                                        saves with no violation
  app_test.py SITE announcements TAPE   a screen reader is told of the state
                                        and the file as they change, never of
                                        the time
  app_test.py SITE phone TAPE...        at a phone's width no tape's catalogue
                                        is cut or scrolls sideways
  app_test.py SITE axe AXE TAPE         axe-core finds no violation on the
                                        empty page, a refusal, a zip's choice
                                        of tapes, a tape open and one playing
                                        under turbo, on a computer and a phone,
                                        in the light and the dark scheme

Every case fails on a violation of the page's policy that the page reports or
the browser logs.
"""
import contextlib
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import page_session
from page_session import Page

WORKER = "service-worker.js"


# ---- What the page reports of its policy ----

def watch_policy(driver):
    """From the next page on, every violation of the policy that the page
    reports is kept for violations()."""
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.policyViolations = [];
        document.addEventListener('securitypolicyviolation', (event) => window.policyViolations.push(
          `${event.effectiveDirective} refused ${event.blockedURI}`));"""})


def violations(page):
    """The violations the page reported, and those the browser logged (the
    player's worklet reports none of its own to the page)."""
    reported = page.script("return window.policyViolations || []")
    logged = [line for line in page.log() if "Content Security Policy" in line]
    return reported + logged


def assert_no_violation(page, when):
    found = violations(page)
    assert not found, f"{when}, the policy was violated: {found}"


# ---- The service worker ----

def wait_for_worker(page):
    """Until the site's service worker serves the page."""
    page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; navigator.serviceWorker.ready.then(() => done())")
    page.wait_for(lambda: page.script("return navigator.serviceWorker.controller !== null"),
                  "the service worker to serve the page")


def kept_files(page):
    """Each cache of the site, by its name, with the files it keeps, named
    as under the site's folder."""
    return page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const folder = new URL('.', location.href).pathname;
        caches.keys().then(async (names) => {
          const kept = {};
          for (const name of names) {
            const requests = await (await caches.open(name)).keys();
            kept[name] = requests.map((request) => new URL(request.url).pathname.slice(folder.length)).sort();
          }
          done(kept);
        });""")


def site_files(site):
    return sorted(name for name in os.listdir(site) if name != WORKER)


def save(page, downloads):
    """The WAV file the page saves of the tape open."""
    for old in os.listdir(downloads):
        os.remove(os.path.join(downloads, old))
    before = page.script("return window.tonecast.lastSave")
    page.element("#save").click()
    page.wait_for(lambda: page.script("return window.tonecast.lastSave") != before, "the WAV to be saved")
    saved = page_session.wait_for_download(downloads, page.script("return window.tonecast.lastSave.name"))
    with open(saved, "rb") as f:
        return f.read()


def play(page):
    page.element("#play").click()
    page.wait_for(lambda: page.state() == "playing" and page.script("return window.tonecast.position") > 22050,
                  "the tape to play")


def test_offline(site, tape):
    folder = os.path.dirname(os.path.abspath(tape))
    name = os.path.basename(tape)
    downloads = tempfile.mkdtemp()
    try:
        with page_session.served(site, folder) as address, page_session.browser(downloads) as driver:
            watch_policy(driver)
            page = Page(driver, address)
            page.load()
            wait_for_worker(page)
            # The page served by the worker; the tape from the network, and
            # never kept.
            page.load(f"?tape=extra/{name}")
            assert page.settle(0) == "stopped", page.shown_reason()
            online = save(page, downloads)
            kept = kept_files(page)
            assert list(kept.values()) == [site_files(site)], f"the worker keeps {kept}"
            assert_no_violation(page, "online")

            # The site gone, and the network: a connection the browser opened
            # ahead would still be served, and its cache would serve what it
            # fetched a moment ago.  What comes now comes from the worker.
            page_session.stop_serving(address)
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            page.load()
            assert page.script("return navigator.serviceWorker.controller !== null")
            assert page.open_file(tape) == "stopped", page.shown_reason()
            play(page)
            offline = save(page, downloads)
            assert offline == online, f"offline the WAV is {len(offline)} bytes, online {len(online)}"
            assert_no_violation(page, "offline")

            page.load(f"?tape=extra/{name}")
            assert page.settle(0) == "refused", f"{page.state()}: {page.shown_reason()}"
            reason = page.shown_reason()
            assert reason.startswith(f"{name}: cannot be fetched"), reason
        print(f"with the site gone the page reloads, {name} opens, plays and saves the WAV saved online; "
              f"?tape= is refused: {reason}")
    finally:
        shutil.rmtree(downloads)


def worker_version(site):
    with open(os.path.join(site, WORKER)) as f:
        return re.search(r"const version = '([0-9a-f]+)';", f.read()).group(1)


def test_update(site, web, cmake):
    """A copy of the site is built again with one file changed, as the
    build writes its worker: the page open keeps the build it began with,
    and the next visit, once it is closed, has the new one alone."""
    copy = tempfile.mkdtemp()
    try:
        shutil.copytree(site, copy, dirs_exist_ok=True)

        def build():
            run = subprocess.run([cmake, f"-DSITE={copy}", "-DFILES=" + ",".join(site_files(copy)),
                                  f"-DSOURCE={os.path.join(web, WORKER)}", "-P",
                                  os.path.join(web, "ServiceWorker.cmake")], capture_output=True, text=True)
            assert run.returncode == 0, run.stdout + run.stderr
            return worker_version(copy)

        first = worker_version(site)
        assert build() == first, "the same files make another version"
        with page_session.served(copy) as address, page_session.browser() as driver:
            watch_policy(driver)
            page = Page(driver, address)
            page.load()
            wait_for_worker(page)
            page.load()
            old = kept_files(page)
            assert len(old) == 1 and first in next(iter(old)), f"the caches are {list(old)}"

            mark = "/* the next build */"
            with open(os.path.join(copy, "style.css"), "a") as f:
                f.write(f"\n{mark}\n")
            second = build()
            assert second != first, "a changed file makes the same version"

            def style():
                return page.driver.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "fetch('style.css').then((response) => response.text()).then(done)")

            page.load()
            page.wait_for(lambda: page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                navigator.serviceWorker.getRegistration().then(
                  (registration) => done(registration.waiting !== null && registration.waiting.state === 'installed'))"""),
                "the new build's worker to be installed")
            assert mark not in style(), "the page open takes files of the next build"

            # The waiting worker takes over once the last page of the old
            # build is gone, which the browser learns a moment after the
            # page is left: a visit at once may still find the old one.
            for _ in range(40):
                driver.get("about:blank")
                time.sleep(0.25)
                page.load()
                if mark in style():
                    break
            assert mark in style(), "the next visit has the old build's files"
            new = kept_files(page)
            assert len(new) == 1 and second in next(iter(new)), f"the caches are {list(new)}"
            assert next(iter(new.values())) == site_files(copy)
            assert_no_violation(page, "at the next visit")
        print(f"a new build, {first} then {second}, is taken at the next visit; the old cache is deleted")
    finally:
        shutil.rmtree(copy)


# ---- The policy ----

class SharingHandler(page_session.QuietHandler):
    """A site that lets any other site fetch its files."""

    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()


@contextlib.contextmanager
def shared_folder(folder):
    """Serves `folder` to every site, at another address than the page's;
    yields the address."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(SharingHandler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


def two_tapes(tape, directory):
    """A zip archive of two tapes, which the page offers to choose from."""
    path = os.path.join(directory, "Two sides.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.write(tape, "Side A.uef")
        archive.write(tape, "Side B.uef")
    return path


def test_policy(site, tape):
    folder = os.path.dirname(os.path.abspath(tape))
    name = os.path.basename(tape)
    downloads = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    try:
        with page_session.served(site) as address, shared_folder(folder) as elsewhere, \
                page_session.browser(downloads) as driver:
            watch_policy(driver)
            page = Page(driver, address)
            page.load()
            assert_no_violation(page, "as the page opened")
            # What is not the site's is refused, and reported: code written
            # into the page, and a picture from another site.
            page.script("""
                const code = document.createElement('script');
                code.textContent = 'window.codeRan = true';
                document.head.append(code);
                const picture = new Image();
                picture.src = arguments[0];
                document.body.append(picture);""", f"{elsewhere}{name}")
            page.wait_for(lambda: len(page.script("return window.policyViolations")) == 2, "the refusals reported")
            refused = sorted(page.script("return window.policyViolations"))
            assert refused == [f"img-src refused {elsewhere}{name}", "script-src-elem refused inline"], refused
            assert page.script("return window.codeRan === undefined")
            # The browser's log of them, read and left behind.
            page.log()

            # A tape from another site that lets the page fetch it.
            page.load(f"?tape={elsewhere}{name}")
            assert page.settle(0) == "stopped", page.shown_reason()
            play(page)
            assert save(page, downloads)
            before = page.opened()
            page.element("#picker").send_keys(two_tapes(tape, work))
            assert page.settle(before) == "choose"
            before = page.opened()
            page.elements("#choices button")[1].click()
            assert page.settle(before) == "stopped"
            assert_no_violation(page, "as the page opened, played and saved tapes")
        print(f"the policy refuses code in the page and a picture from elsewhere; {name} from another site "
              "opens, plays and saves, and a zip's choice is shown, with no violation")
    finally:
        shutil.rmtree(downloads)
        shutil.rmtree(work)


# ---- What a screen reader is told ----

def test_announcements(site, tape):
    """One small live region tells the tape, its state, the file now
    playing and any message, each once as it changes; the time played, which
    changes all the while, never."""
    name = os.path.basename(tape)
    with page_session.served(site) as address, page_session.browser() as driver:
        watch_policy(driver)
        page = Page(driver, address)
        page.load()
        live = page.script("return [...document.querySelectorAll('[aria-live]')].map((element) => element.id)")
        assert live == ["announcement"], f"the live regions are {live}"
        page.script("""
            window.told = [];
            const announcement = document.getElementById('announcement');
            new MutationObserver(() => window.told.push(announcement.textContent)).observe(
              announcement, { childList: true, characterData: true, subtree: true });""")

        def told_since(step):
            before = page.script("return window.told.length")
            step()
            return page.script("return window.told.slice(arguments[0])", before)

        def shown_state():
            return page.text("state")

        opening = told_since(lambda: page.open_file(tape))
        assert opening[0].startswith(f"{name}. ") and opening[-1] == shown_state(), f"opening told {opening}"
        files = [row["name"] for row in page.script("return window.tonecast.survey.blocks") if row["startsFile"]]
        assert len(files) >= 2, "the tape needs two files"

        # Three seconds into the first file: the time has changed, and what
        # is told has not, past the state and the file.
        playing = told_since(lambda: (play(page), page.wait_for(
            lambda: page.script("return window.tonecast.position") > 3 * 44100, "three seconds of play")))
        assert playing == [shown_state(), f"file {files[0]}"], f"playing told {playing}"
        wound = told_since(lambda: (page.press("ArrowDown"), page.wait_for(
            lambda: page.script("return window.told.length") > 0 and page.script(
                "return window.told[window.told.length - 1]") == f"file {files[1]}", "the next file told")))
        assert wound == [f"file {files[1]}"], f"a wind told {wound}"
        paused = told_since(lambda: (page.press(" "), page.wait_for(lambda: page.state() == "paused", "the pause")))
        assert paused == [shown_state()], f"a pause told {paused}"
        assert_no_violation(page, "as the tape played")
    print(f"{name}: told as it opened {opening}, as it played {playing}, then {wound} and {paused}")


# ---- A phone's width ----

# Each width, and the columns of the catalogue that fit it.
PHONES = (
    (390, ["File", "Length", "Blocks", "Start", "Locked"]),
    (320, ["File", "Blocks", "Start", "Locked"]),
)


def layout(page):
    """How far the page and its boxes run past their width, and the
    catalogue's cells that run past their own or past the table's box."""
    return page.script("""
        const past = (element) => element.scrollWidth - element.clientWidth;
        const boxes = [...document.querySelectorAll('header, main, main > section')].filter((box) => past(box) > 0);
        const catalogue = document.querySelector('.catalogue').getBoundingClientRect();
        const cells = [...document.querySelectorAll('#catalogue th, #catalogue td')].filter(
          (cell) => cell.getClientRects().length
            && (past(cell) > 0 || cell.getBoundingClientRect().right > catalogue.right));
        return {
          page: document.documentElement.scrollWidth - innerWidth,
          boxes: boxes.map((box) => `${box.localName}.${box.className} by ${past(box)} px`),
          cells: cells.map((cell) => cell.textContent),
          columns: [...document.querySelectorAll('#catalogue thead th')].filter(
            (cell) => cell.getClientRects().length).map((cell) => cell.textContent),
        };""")


def test_phone(site, tapes):
    for width, columns in PHONES:
        with page_session.served(site) as address, \
                page_session.browser(width=width, height=844, mobile=True) as driver:
            watch_policy(driver)
            page = Page(driver, address)
            page.load()
            for tape in tapes:
                name = os.path.basename(tape)
                assert page.open_file(tape) == "stopped", f"{name}: {page.shown_reason()}"
                shown = layout(page)
                assert shown["page"] <= 0, f"{name} at {width} px: the page scrolls {shown['page']} px sideways"
                assert not shown["boxes"], f"{name} at {width} px: {shown['boxes']} scroll sideways"
                assert not shown["cells"], f"{name} at {width} px: cells cut: {shown['cells']}"
                assert shown["columns"] == columns, f"{name} at {width} px: the columns are {shown['columns']}"
            assert_no_violation(page, f"at {width} px")
        print(f"at {width} px, {len(tapes)} tapes' catalogues fit, in the columns {', '.join(columns)}")


# ---- axe-core ----

def axe_violations(page, axe):
    page.script(axe)
    return page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ['violations'] }).then((results) => done(results.violations.map(
          (found) => `${found.id}: ${found.help}: ` + found.nodes.map((node) => node.target.join(' ')).join(', '))));""")


def test_axe(site, axe_path, tape):
    if not os.path.isfile(axe_path):
        page_session.skip(f"no axe-core in {axe_path} (npm ci --include=dev in web/)")
    with open(axe_path) as f:
        axe = f.read()
    work = tempfile.mkdtemp()
    try:
        not_a_tape = os.path.join(work, "not-a-tape.uef")
        with open(not_a_tape, "w") as f:
            f.write("Some text, and no tape.\n")
        archive = two_tapes(tape, work)

        def turbo_playing(page):
            before = page.opened()
            page.element("label.turbo").click()
            assert page.settle(before) == "stopped"
            play(page)
            return page.state()

        # Each moment, as the page gets there from the one before, with the
        # state it is in then.
        moments = (
            ("the empty page", lambda page: page.state(), "empty"),
            ("a refusal", lambda page: page.open_file(not_a_tape), "refused"),
            ("a zip's choice of tapes", lambda page: page.open_file(archive), "choose"),
            ("a tape open", lambda page: page.open_file(tape), "stopped"),
            ("a tape playing under turbo", turbo_playing, "playing"),
        )
        found = []
        for width, mobile in ((1100, False), (390, True)):
            for scheme in ("light", "dark"):
                with page_session.served(site) as address, \
                        page_session.browser(width=width, height=900, mobile=mobile) as driver:
                    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    watch_policy(driver)
                    page = Page(driver, address)
                    page.load()
                    for moment, step, state in moments:
                        assert step(page) == state, f"{moment}: the page is {page.state()}"
                        found += [f"{moment} at {width} px, {scheme}: {violation}"
                                  for violation in axe_violations(page, axe)]
                    assert_no_violation(page, f"at {width} px, {scheme}")
        assert not found, "axe-core finds:\n" + "\n".join(found)
        print(f"axe-core finds no violation at {len(moments)} moments, on a computer and a phone, light and dark")
    finally:
        shutil.rmtree(work)


def main():
    site, case = sys.argv[1:3]
    rest = sys.argv[3:]
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    if case == "offline":
        test_offline(site, rest[0])
    elif case == "update":
        test_update(site, rest[0], rest[1])
    elif case == "policy":
        test_policy(site, rest[0])
    elif case == "announcements":
        test_announcements(site, rest[0])
    elif case == "phone":
        test_phone(site, rest)
    elif case == "axe":
        test_axe(site, rest[0], rest[1])
    else:
        sys.exit(f"no such case: {case}")


if __name__ == "__main__":
    main()
