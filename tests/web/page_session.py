"""The built web page in Debian's Chromium, headless, driven through
ChromeDriver: a static server for the site on 127.0.0.1, a fresh browser
profile, and what the tests ask of the page."""
import contextlib
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# What ctest takes as a skipped test.
SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, format, *args):
        pass


@contextlib.contextmanager
def served(site, extra=None):
    """Serves the site, and `extra` (a folder) under /extra/, on 127.0.0.1 at a
    free port; yields the site's address."""
    root = tempfile.mkdtemp()
    site = os.path.abspath(site)
    try:
        for name in os.listdir(site):
            os.symlink(os.path.join(site, name), os.path.join(root, name))
        if extra:
            os.symlink(extra, os.path.join(root, "extra"))
        handler = functools.partial(QuietHandler, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        address = f"http://127.0.0.1:{server.server_address[1]}/"
        servers[address] = server
        try:
            yield address
        finally:
            if servers.pop(address, None) is not None:
                server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(root)


servers = {}


def stop_serving(address):
    """Ends the server of `address` before its block does: the site is gone."""
    server = servers.pop(address)
    server.shutdown()
    server.server_close()


def chromium_path():
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


@contextlib.contextmanager
def browser(downloads=None, width=1100, height=900, mobile=False):
    """A headless Chromium on a profile of its own, which downloads into
    `downloads` without asking."""
    binary = chromium_path()
    driver_path = shutil.which("chromedriver")
    if binary is None or driver_path is None:
        skip("chromium and chromedriver are needed (scripts/install-deps --web)")
    profile = tempfile.mkdtemp()
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}", f"--window-size={width},{height}"):
        options.add_argument(argument)
    # Chromium's sandbox cannot start for root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # What the page logs comes with a failure's message.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if mobile:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": 2, "touch": True}})
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    try:
        if downloads:
            driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


class Page:
    """The page in a browser, with the steps the tests take on it."""

    def __init__(self, driver, address):
        self.driver = driver
        self.address = address

    def load(self, query=""):
        """Opens the page with ?test, which gives it what the tests read, and
        `query` (say "?tape=...") besides."""
        self.driver.get(self.address + (query + "&" if query else "?") + "test")
        self.wait_for(lambda: self.script("return !!window.tonecast"), "the page to start")

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def wait_for(self, condition, what, timeout=30):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(lambda _: condition())
        except Exception:
            raise AssertionError(f"timed out waiting for {what}; the page is {self.state()!r}: "
                                 f"{self.text('messageText')!r}; it logged: {self.log()}")

    def log(self):
        try:
            return [entry["message"] for entry in self.driver.get_log("browser")]
        except Exception as error:
            return [f"(no log: {error})"]

    def state(self):
        return self.script("return window.tonecast ? window.tonecast.state : null")

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def element(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def elements(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def open_file(self, path, timeout=30):
        """Opens a tape through the file picker; returns the state it settles in."""
        before = self.opened()
        self.element("#picker").send_keys(os.path.abspath(path))
        return self.settle(before, timeout)

    def opened(self):
        """How many opens the page has ended, in a tape or a refusal."""
        return self.script("return window.tonecast.openCount")

    def settle(self, before, timeout=30):
        self.wait_for(lambda: self.opened() > before and self.state() not in ("opening", "empty"),
                      "the tape to open or be refused", timeout)
        return self.state()

    def press(self, key):
        self.script("document.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], bubbles: true}))", key)

    def report(self):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; window.tonecast.report().then(done)")

    def element_paused(self):
        """Whether the media element the page plays through is paused; None
        where it plays through none."""
        return self.script("const element = window.tonecast.mediaElement; return element && element.paused")

    def shown_reason(self):
        return self.text("messageText")


def wait_for_download(folder, name, timeout=60):
    path = os.path.join(folder, name)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path) and not any(n.endswith(".crdownload") for n in os.listdir(folder)):
            return path
        time.sleep(0.05)
    raise AssertionError(f"{name} was not saved; {os.listdir(folder)}")
