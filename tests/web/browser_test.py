#!/usr/bin/python3
"""greetcard-serve's pages in a real browser: Debian's headless Chromium,
driven by chromedriver through Selenium, against the program started here on
127.0.0.1 (port 0: any free port) and stopped by its pid.

What a person does and sees: types a name and submits, and the card loads at
700 x 525 on the page, with its film, downloads and link; a refused name shows
the service's own reason; the recipient's page carries the tags a chat shows
as its preview, and the picture they name is the card; the pages fit a phone
(390 x 844) without sideways scrolling; the keyboard alone reaches every
control, with a visible focus; and with JavaScript off the form still lands on
the card's page. No page logs an error to the console, other than the 400
answer that a refused name is.

Usage: browser_test.py SERVE_BINARY [SCREENSHOT_DIR]
Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
Chromium, chromedriver or Selenium is not installed.
"""

import contextlib
import datetime
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
START_TIMEOUT = 20  # seconds for the server to say where it listens
WAIT = 20  # seconds for a page, a card or a message to appear
PUBLIC_URL = "https://cards.example.org"  # never contacted: only written into links and preview tags
PHONE = (390, 844)


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print(f"FAILED: {message}", file=sys.stderr)
        return condition


class Server:
    """greetcard-serve on 127.0.0.1 with any free port; its standard error
    (the start line, then one line a request) is read all along, so that a
    full pipe never stops it."""

    def __init__(self, binary):
        env = {k: v for k, v in os.environ.items() if not k.startswith("GREETCARD_")}
        env["QT_QPA_PLATFORM"] = "offscreen"
        self.process = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--threads", "2", "--public-url", PUBLIC_URL],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, text=True)
        self.lines = []
        self.address = None
        started = threading.Event()

        def drain():
            for line in self.process.stderr:
                self.lines.append(line.rstrip("\n"))
                if self.address is None and " listening on " in line:
                    self.address = line.split(" listening on ", 1)[1].split()[0]
                    started.set()
            started.set()

        threading.Thread(target=drain, daemon=True).start()
        if not started.wait(START_TIMEOUT) or self.address is None:
            self.stop()
            raise RuntimeError("greetcard-serve did not start: " + " | ".join(self.lines[-5:]))

    def get(self, path):
        try:
            with urllib.request.urlopen(self.address + path, timeout=WAIT) as response:
                return response.status, response.headers.get("Content-Type", ""), response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type", ""), error.read()

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        return self.process.returncode


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def coming_years():
    """The year the form starts at: the New Year to come (or the one of this
    January). Read before and after, so a run across midnight of New Year's
    Eve accepts either."""
    today = datetime.date.today()
    return {today.year if today.month == 1 else today.year + 1}


def browser(script=True):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    profile = tempfile.mkdtemp(prefix="greetcard-browser-")
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                     "--window-size=1280,900", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if not script:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=DriverService(executable_path=shutil.which("chromedriver")), options=options)
    driver.set_page_load_timeout(WAIT)
    return driver, profile


@contextlib.contextmanager
def browsing(script=True):
    """A browser for the time of a `with`, quit and its profile removed
    after."""
    driver, profile = browser(script)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def missing_tools(modules=(("selenium", "python3-selenium"),)):
    """The Debian packages of the browser and of the Python modules given
    (module, package) that are not installed."""
    missing = [package for tool, package in (("chromium", "chromium"), ("chromedriver", "chromium-driver"))
               if shutil.which(tool) is None]
    for module, package in modules:
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    return missing


def command_line(doc, modules=(("selenium", "python3-selenium"),)):
    """A browser test's program and screenshot folder (made, or None) from
    its command line; or its exit status where it cannot run: 2 on wrong
    usage, SKIP with one line when a package it needs is missing."""
    if len(sys.argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    missing = missing_tools(modules)
    if missing:
        print(f"skipped: not installed: {' '.join(missing)} (Debian packages)")
        return SKIP
    screenshots = sys.argv[2] if len(sys.argv) > 2 else None
    if screenshots:
        os.makedirs(screenshots, exist_ok=True)
    return sys.argv[1], screenshots


def outcome(failures, server, passed):
    """The exit status of a browser test, its failures told with the
    server's last lines, or the line that says what passed."""
    if failures.messages:
        print(f"{len(failures.messages)} check(s) failed; the server's last lines:", file=sys.stderr)
        print("\n".join(server.lines[-15:]), file=sys.stderr)
        return 1
    print(passed)
    return 0


def console_errors(driver, allowed=()):
    """The console's SEVERE entries since the last call, without those a
    refused name causes on purpose (the 400 of the address it asked)."""
    errors = []
    for entry in driver.get_log("browser"):
        if entry.get("level") != "SEVERE":
            continue
        message = entry.get("message", "")
        if "status of 400" in message and any(path in message for path in allowed):
            continue
        errors.append(message)
    return errors


def wait_for(driver, condition, what, failures):
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait

    try:
        return WebDriverWait(driver, WAIT, poll_frequency=0.1).until(lambda d: condition(d))
    except TimeoutException:
        failures.check(False, f"timed out waiting for {what}")
        return None


def card_loaded(driver, selector):
    """The size of the card's picture once it is there: the server's PNG
    loaded, or the card painted on the page (live_test.py checks its
    pixels) finished."""
    return driver.execute_script(
        "const img = document.querySelector(arguments[0]);"
        "if (img && img.tagName === 'CANVAS') return img.dataset.state === 'done' ? [img.width, img.height] : null;"
        "return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;",
        selector)


def check_home_page(driver, server, failures):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    years = coming_years()
    driver.get(server.address + "/")
    years |= coming_years()
    year = driver.find_element(By.ID, "year").get_attribute("value")
    failures.check(year in {str(y) for y in years}, f"the year starts at {year}, not the coming New Year {years}")

    # The keyboard alone: Tab from the top reaches the name, the year and the
    # button in that order, each with a visible focus ring.
    for expected in ("name", "year", "submit"):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused = driver.switch_to.active_element
        key = focused.get_attribute("id") or focused.get_attribute("type")
        failures.check(key == expected, f"Tab reached '{key}', expected '{expected}'")
        outline = driver.execute_script(
            "const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];")
        failures.check(outline[0] != "none" and float(outline[1].rstrip("px") or 0) >= 2,
                       f"the focus on '{key}' is not visible: outline {outline}")

    # A name typed, Enter pressed: the card appears on the page at once.
    name_field = driver.find_element(By.ID, "name")
    name_field.send_keys("anna maria", Keys.ENTER)
    size = wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the card on the home page", failures)
    failures.check(size == [700, 525], f"the card loaded at {size}, expected 700 x 525")
    failures.check(driver.find_element(By.ID, "card").is_displayed(), "the card part is not shown")
    heading = driver.find_element(By.ID, "card-heading")
    failures.check(heading.text == "The card for anna maria", f"the card's heading is '{heading.text}'")
    failures.check(driver.switch_to.active_element == heading, "the focus did not move to the card")

    year = driver.find_element(By.ID, "year").get_attribute("value")
    query = f"?year={year}"
    hrefs = {
        "png": f"/card/anna_maria.png{query}",
        "print": f"/card/anna_maria.png{query}&scale=4",
        "mp4": f"/card/anna_maria.mp4{query}",
        "webp": f"/card/anna_maria.webp{query}",
        "page": f"/to/anna_maria{query}",
    }
    for hook, path in hrefs.items():
        href = driver.find_element(By.CSS_SELECTOR, f'[data-card="{hook}"]').get_attribute("href")
        failures.check(href == server.address + path, f"the {hook} link is {href}, expected {path}")
    check_film(driver, server, hrefs, failures)
    # The link to send starts with the public URL the page was given, or
    # with the page's own address.
    public = driver.find_element(By.ID, "make").get_attribute("data-public-url") or server.address
    share = driver.find_element(By.ID, "share-link").get_attribute("value")
    failures.check(share == public + hrefs["page"], f"the link to send is {share}")

    copy = driver.find_element(By.CSS_SELECTOR, '[data-card="copy"]')
    failures.check(copy.is_displayed(), "the copy button is not shown")
    copy.click()
    copied = wait_for(driver, lambda d: d.find_element(By.CSS_SELECTOR, '[data-card="copy-status"]').text,
                      "a word after copying", failures)
    failures.check(bool(copied), "copying the link said nothing")

    failures.check(console_errors(driver) == [], f"console errors on the home page: {console_errors(driver)}")
    return year


def check_film(driver, server, hrefs, failures):
    """The film is ready to be watched: its source is the card's MP4, a type
    this browser plays, and nothing of it is fetched before it is played (a
    film is some sixty cards' work for the service)."""
    from selenium.webdriver.common.by import By

    source = driver.find_element(By.CSS_SELECTOR, '[data-card="film-mp4"]')
    failures.check(source.get_attribute("src") == server.address + hrefs["mp4"],
                   f"the film's source is {source.get_attribute('src')}")
    playable = driver.execute_script(
        "return document.querySelector('[data-card=\"film\"]').canPlayType(arguments[0]);",
        'video/mp4; codecs="avc1.64001f"')
    failures.check(playable in ("probably", "maybe"), f"the browser cannot play the MP4 film: {playable!r}")
    # A page that paints its card itself asks the server for no picture, so
    # its film has no poster.
    poster = driver.find_element(By.CSS_SELECTOR, '[data-card="film"]').get_attribute("poster")
    painted = driver.execute_script("return document.querySelector('canvas[data-card=\"picture\"]') !== null;")
    expected = "" if painted else server.address + hrefs["png"]
    failures.check((poster or "") == expected, f"the film's poster is {poster!r}, expected {expected!r}")
    # Unfolded, the film shows its poster and play button, and still waits.
    box = driver.find_element(By.CSS_SELECTOR, '[data-card="film-box"]')
    if box.get_attribute("open") is None:
        box.find_element(By.TAG_NAME, "summary").click()
    failures.check(driver.find_element(By.CSS_SELECTOR, '[data-card="film"]').is_displayed(),
                   "the film is not shown when unfolded")
    time.sleep(0.5)
    state = driver.execute_script("return document.querySelector('[data-card=\"film\"]').networkState;")
    failures.check(state != 2, "the film is being fetched before it is played")
    films = [line for line in server.lines if ".mp4" in line or ".webp" in line]
    failures.check(films == [], f"films were fetched unasked: {films}")


def check_refusals(driver, server, failures):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver.get(server.address + "/")
    year = driver.find_element(By.ID, "year").get_attribute("value")
    # Each refused name shows the reason the service (and the command line)
    # gives for it. The page asks the recipe of the name; a name with an
    # underscore, which in a card's address stands for a blank, is asked
    # through /to.
    asked = []
    for typed in ("Ana", "ana1", "a_b", "\u017eana"):
        if "_" in typed:
            path = "/to?" + urllib.parse.urlencode({"name": typed, "year": year})
        else:
            path = f"/recipe/{urllib.parse.quote(typed.replace(' ', '_'), safe='')}.json"
        asked.append(path)
        status, _, body = server.get(path)
        expected = json.loads(body).get("detail") if status == 400 else None
        failures.check(expected, f"the service did not refuse {typed!r} with a reason (status {status})")
        field = driver.find_element(By.ID, "name")
        field.clear()
        field.send_keys(typed, Keys.ENTER)
        shown = wait_for(driver, lambda d: d.find_element(By.ID, "name-problem").text,
                         f"the reason for {typed!r}", failures)
        failures.check(shown == expected, f"for {typed!r} the page says {shown!r}, the service {expected!r}")
        failures.check(field.get_attribute("aria-invalid") == "true", f"{typed!r} is not marked invalid")
        failures.check(driver.switch_to.active_element == field, f"the focus is not back on the name for {typed!r}")
        failures.check(not driver.find_element(By.ID, "card").is_displayed(), f"a card is shown for {typed!r}")
    # A year out of its range is explained under the year; a card shown
    # before does not stay under a refusal.
    field = driver.find_element(By.ID, "name")
    field.clear()
    field.send_keys("ana", Keys.ENTER)
    wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the card of ana", failures)
    year_field = driver.find_element(By.ID, "year")
    year_field.clear()
    year_field.send_keys("0", Keys.ENTER)
    shown = wait_for(driver, lambda d: d.find_element(By.ID, "year-problem").text, "the year's reason", failures)
    failures.check(shown == "The year is a whole number from 1 to 9999.", f"for the year 0 the page says {shown!r}")
    failures.check(driver.switch_to.active_element == year_field, "the focus is not on the refused year")
    failures.check(not driver.find_element(By.ID, "card").is_displayed(), "the earlier card stays under a refusal")
    year_field.clear()
    year_field.send_keys(year)

    # Typing clears the reason; the field takes no more than 100 characters.
    field = driver.find_element(By.ID, "name")
    field.clear()
    field.send_keys("a" * 105)
    failures.check(driver.find_element(By.ID, "name-problem").text == "", "the reason stayed after typing")
    failures.check(len(field.get_attribute("value")) == 100, "the name field took more than 100 characters")
    errors = console_errors(driver, allowed=asked)
    failures.check(errors == [], f"console errors besides the refusals' 400: {errors}")


def check_recipient_page(driver, server, year, failures):
    from selenium.webdriver.common.by import By

    path = f"/to/anna_maria?year={year}"
    driver.get(server.address + path)
    size = wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the recipient's card", failures)
    failures.check(size == [700, 525], f"the recipient's card loaded at {size}")
    greeting = driver.find_element(By.CSS_SELECTOR, ".greeting").text
    failures.check(greeting == f"anna maria, I wish you a happy new year {year}", f"the greeting is {greeting!r}")

    def meta(key):
        found = driver.find_elements(By.CSS_SELECTOR, f'meta[property="{key}"], meta[name="{key}"]')
        return found[0].get_attribute("content") if found else None

    picture_path = f"/card/anna_maria.png?year={year}"
    expected = {
        "og:title": "A New Year card for anna maria",
        "og:type": "website",
        "og:url": PUBLIC_URL + path,
        "og:image": PUBLIC_URL + picture_path,
        "og:image:width": "700",
        "og:image:height": "525",
        "twitter:card": "summary_large_image",
        "twitter:image": PUBLIC_URL + picture_path,
    }
    for key, value in expected.items():
        failures.check(meta(key) == value, f"{key} is {meta(key)!r}, expected {value!r}")
    # The picture the preview names is the card, here at the service.
    status, media_type, body = server.get(picture_path)
    failures.check(status == 200 and media_type == "image/png" and png_size(body) == (700, 525),
                   f"the preview's picture answers {status} {media_type} {png_size(body)}")
    share = driver.find_element(By.ID, "share-link").get_attribute("value")
    failures.check(share == PUBLIC_URL + path, f"the recipient's link to send is {share}")
    check_film(driver, server, {"png": picture_path, "mp4": f"/card/anna_maria.mp4?year={year}"}, failures)

    # A browser that cannot play the MP4 gets the animated picture instead.
    # Told so here by an error of the film's source, with the fallback
    # pointed at the card already loaded, so no film is painted for it.
    driver.execute_script(
        "document.querySelector('[data-card=\"film-fallback\"]').href = arguments[0];"
        "document.querySelector('[data-card=\"film-mp4\"]').dispatchEvent(new Event('error'));", picture_path)
    size = wait_for(driver, lambda d: card_loaded(d, '[data-card="film-picture"]'), "the film's fallback", failures)
    failures.check(size == [700, 525], f"the film's fallback picture loaded at {size}")
    failures.check(not driver.find_element(By.CSS_SELECTOR, '[data-card="film"]').is_displayed(),
                   "the film that cannot play is still shown")
    failures.check(console_errors(driver) == [], f"console errors on the recipient's page: {console_errors(driver)}")


def check_phone(driver, server, year, screenshots, failures):
    """Both pages at 390 x 844, the home page with a card shown and the
    recipient's page of the longest name: nothing wider than the screen."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": True})
    longest = "a" * 100
    pages = [("home", "/"), ("recipient", f"/to/{longest}?year={year}")]
    for label, path in pages:
        driver.get(server.address + path)
        if label == "home":
            driver.find_element(By.ID, "name").send_keys("anna maria", Keys.ENTER)
        wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), f"the card on the phone's {label} page",
                 failures)
        width = driver.execute_script("return document.documentElement.scrollWidth;")
        failures.check(width <= PHONE[0], f"the {label} page is {width} pixels wide on a {PHONE[0]}-pixel phone")
        shot = driver.get_screenshot_as_png()
        failures.check(png_size(shot) is not None and png_size(shot)[0] == PHONE[0],
                       f"the {label} page's phone screenshot is {png_size(shot)}")
        if screenshots:
            with open(os.path.join(screenshots, f"phone-{label}.png"), "wb") as out:
                out.write(shot)
    failures.check(console_errors(driver) == [], f"console errors on the phone: {console_errors(driver)}")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_without_script(server, failures):
    """JavaScript off: the form is a plain GET to /to, which lands on the
    card's page; a refused name is held back by the browser's own check."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver, profile = browser(script=False)
    try:
        driver.get(server.address + "/")
        field = driver.find_element(By.ID, "name")
        field.send_keys("Ana", Keys.ENTER)
        time.sleep(0.3)
        failures.check(driver.current_url == server.address + "/", f"a refused name was sent: {driver.current_url}")
        field = driver.find_element(By.ID, "name")
        field.clear()
        field.send_keys("anna maria", Keys.ENTER)
        landed = wait_for(driver, lambda d: "/to/anna_maria?year=" in d.current_url, "the card's page", failures)
        if landed:
            size = wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the card without script",
                            failures)
            failures.check(size == [700, 525], f"without script the card loaded at {size}")
            # The copy button needs the script; without it the button stays hidden.
            copy = driver.find_element(By.CSS_SELECTOR, '[data-card="copy"]')
            failures.check(not copy.is_displayed(), "the page's script ran although JavaScript is off")
        failures.check(console_errors(driver) == [], f"console errors without script: {console_errors(driver)}")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    started = command_line(__doc__)
    if not isinstance(started, tuple):
        return started
    binary, screenshots = started
    failures = Failures()
    server = Server(binary)
    driver = profile = None
    try:
        driver, profile = browser()
        year = check_home_page(driver, server, failures)
        check_refusals(driver, server, failures)
        check_recipient_page(driver, server, year, failures)
        check_phone(driver, server, year, screenshots, failures)
        driver.quit()
        driver = None
        check_without_script(server, failures)
    finally:
        if driver is not None:
            driver.quit()
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
        status = server.stop()
    failures.check(status == 0, f"greetcard-serve exited with {status} after SIGTERM")
    return outcome(failures, server,
                   "the pages work in Chromium: card, refusals, preview tags, phone size, keyboard, without script")


if __name__ == "__main__":
    sys.exit(main())
