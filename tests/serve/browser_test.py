#!/usr/bin/python3
"""greetcard-serve's pages in a real browser: Debian's headless Chromium,
driven by chromedriver through Selenium, against the program started here on
127.0.0.1 (port 0: any free port) and stopped by its pid.

What a person does and sees: types a name and submits, and the card loads at
700 x 525 on the page, with its film, downloads and link; a name typed with
capitals or accents is shown as the name painted before painting; a long
name is told to run off the card; a refused name shows the service's own
reason; a link to a refused name or to nothing shows a page that says so and
leads back; the recipient's page carries the tags a chat shows as its
preview, and the picture they name is the card's JPEG within 300 KB; the film
can be sought (206 answers); with the painters busy the card says so and is
asked again until it comes; the link is sent through the share sheet where
there is one, copied elsewhere; the pages fit a phone (390 x 844) and a
desktop (1366 x 768) without sideways scrolling; the keyboard alone reaches
every control, with a visible focus; with JavaScript off the form still lands
on the card's page; and axe-core finds no violation on any page, error pages
included. No page logs an error to the console, other than the answers a
refused name or busy painters give on purpose.

Usage: browser_test.py SERVE_BINARY AXE_SCRIPT [SCREENSHOT_DIR]
Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
Chromium, chromedriver, Selenium or axe-core (scripts/install-deps.sh) is not
installed.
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
DESKTOP = (1366, 768)
MAX_PREVIEW_BYTES = 300 * 1000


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

    def __init__(self, binary, arguments=("--threads", "2", "--public-url", PUBLIC_URL)):
        env = {k: v for k, v in os.environ.items() if not k.startswith("GREETCARD_")}
        env["QT_QPA_PLATFORM"] = "offscreen"
        self.process = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", *arguments],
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

    def get(self, path, headers=None):
        try:
            request = urllib.request.Request(self.address + path, headers=headers or {})
            with urllib.request.urlopen(request, timeout=WAIT) as response:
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


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame, or None."""
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            return None
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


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


def console_errors(driver, allowed=(), status="400"):
    """The console's SEVERE entries since the last call, without those a
    refused name or busy painters cause on purpose (the 400 of the address
    it asked, or the 503 of a card)."""
    errors = []
    for entry in driver.get_log("browser"):
        if entry.get("level") != "SEVERE":
            continue
        message = entry.get("message", "")
        if f"status of {status}" in message and any(path in message for path in allowed):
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
    # gives for it; the page asks the service what a name is painted as.
    asked = []
    for typed in ("ana1", "a_b", "\u4e2dana", "Ana!"):
        path = "/check?" + urllib.parse.urlencode({"name": typed, "year": year})
        asked.append("/check?")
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
    preview_path = f"/preview/anna_maria.jpg?year={year}"
    expected = {
        "og:title": "A New Year card for anna maria",
        "og:type": "website",
        "og:url": PUBLIC_URL + path,
        "og:image": PUBLIC_URL + preview_path,
        "og:image:type": "image/jpeg",
        "og:image:width": "700",
        "og:image:height": "525",
        "twitter:card": "summary_large_image",
        "twitter:image": PUBLIC_URL + preview_path,
    }
    for key, value in expected.items():
        failures.check(meta(key) == value, f"{key} is {meta(key)!r}, expected {value!r}")
    failures.check("anna maria" in (meta("og:image:alt") or ""), f"og:image:alt is {meta('og:image:alt')!r}")
    # The picture the preview names is the card as a JPEG small enough for
    # every chat, here at the service.
    status, media_type, body = server.get(preview_path)
    failures.check(status == 200 and media_type == "image/jpeg" and jpeg_size(body) == (700, 525)
                   and len(body) <= MAX_PREVIEW_BYTES,
                   f"the preview's picture answers {status} {media_type} {jpeg_size(body)}, {len(body)} bytes")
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


def check_sizes(driver, server, year, screenshots, failures):
    """Both pages on a phone (390 x 844) and a desktop (1366 x 768), the home
    page with a card shown and the recipient's page of the longest name:
    nothing wider than the screen, and the card within it."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    longest = "a" * 100
    for device, (width, height), mobile in (("phone", PHONE, True), ("desktop", DESKTOP, False)):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        for label, path in (("home", "/"), ("recipient", f"/to/{longest}?year={year}")):
            driver.get(server.address + path)
            if label == "home":
                driver.find_element(By.ID, "name").send_keys("anna maria", Keys.ENTER)
            wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'),
                     f"the card on the {device}'s {label} page", failures)
            scroll = driver.execute_script("return document.documentElement.scrollWidth;")
            failures.check(scroll <= width, f"the {label} page is {scroll} pixels wide on a {width}-pixel {device}")
            shown = driver.execute_script(
                "return document.querySelector('[data-card=\"picture\"]').getBoundingClientRect().width;")
            failures.check(0 < shown <= width, f"the card is {shown} pixels wide on a {width}-pixel {device}")
            shot = driver.get_screenshot_as_png()
            failures.check(png_size(shot) is not None and png_size(shot)[0] == width,
                           f"the {label} page's {device} screenshot is {png_size(shot)}")
            if screenshots:
                with open(os.path.join(screenshots, f"{device}-{label}.png"), "wb") as out:
                    out.write(shot)
        failures.check(console_errors(driver) == [], f"console errors on the {device}: {console_errors(driver)}")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_folding(driver, server, failures):
    """A name typed with a capital and an accent is told as the name painted
    before the card is made, and the card is that name's; a long name is
    told to run off the card."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver.get(server.address + "/")
    field = driver.find_element(By.ID, "name")
    field.send_keys("J\u00f6rg")
    told = wait_for(driver, lambda d: d.find_element(By.ID, "name-painted").text, "the name painted", failures)
    failures.check(told == "Painted as \u201cjorg\u201d.", f"for J\u00f6rg the page tells {told!r}")
    failures.check(not driver.find_element(By.ID, "card").is_displayed(), "a card was made before it was asked for")
    field.send_keys(Keys.ENTER)
    wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the card of jorg", failures)
    heading = driver.find_element(By.ID, "card-heading").text
    failures.check(heading == "The card for jorg", f"the card's heading is {heading!r}")
    href = driver.find_element(By.CSS_SELECTOR, '[data-card="png"]').get_attribute("href")
    failures.check("/card/jorg.png?year=" in href, f"the card shown is {href}")
    field = driver.find_element(By.ID, "name")
    field.clear()
    field.send_keys("a" * 60)
    cut = wait_for(driver, lambda d: d.find_element(By.ID, "name-cut").text, "the word on a long name", failures)
    failures.check(cut and "year" in cut, f"for 60 letters the page tells {cut!r}")
    failures.check(driver.find_element(By.ID, "name-painted").text == "", "a name as typed is told as folded")
    # A link with the name as typed leads to the name's own page, of the
    # coming New Year.
    driver.get(server.address + "/to/Ana")
    years = coming_years()
    failures.check(any(driver.current_url == f"{server.address}/to/ana?year={y}" for y in years),
                   f"/to/Ana led to {driver.current_url}")
    failures.check(console_errors(driver) == [], f"console errors while folding: {console_errors(driver)}")


def check_error_pages(driver, server, failures):
    """A link to a name that cannot be painted, or to nothing, shows a page
    in the site's style that says what is wrong and leads back to the form."""
    from selenium.webdriver.common.by import By

    for path, heading, words in (("/to/ana1?year=2027", "This cannot be made into a card", "(U+0031) at position 4"),
                                 ("/nothing/here", "Nothing is here", "nothing is served at this path")):
        driver.get(server.address + path)
        shown = driver.find_element(By.TAG_NAME, "h1").text
        failures.check(shown == heading, f"{path} shows the heading {shown!r}")
        failures.check(words.lower() in driver.find_element(By.CSS_SELECTOR, ".problem").text.lower(),
                       f"{path} does not say {words!r}")
        back = driver.find_element(By.LINK_TEXT, "Make a card for someone")
        back.click()
        landed = wait_for(driver, lambda d: d.current_url == server.address + "/", "the way back", failures)
        failures.check(bool(landed) and driver.find_elements(By.ID, "make"), f"the way back from {path} led elsewhere")
        console_errors(driver, allowed=(path,), status="40")  # the 400 or 404 of the page itself


def check_sending(driver, server, failures):
    """The link goes to the share sheet where the browser has one, and is
    copied (or selected) where it has none."""
    from selenium.webdriver.common.by import By

    driver.get(server.address + "/to/ana?year=2027")
    button = driver.find_element(By.CSS_SELECTOR, '[data-card="copy"]')
    status = lambda d: d.find_element(By.CSS_SELECTOR, '[data-card="copy-status"]').text  # noqa: E731
    has_share = driver.execute_script("return typeof navigator.share === 'function';")
    if not has_share:
        button.click()
        told = wait_for(driver, status, "a word after the link is sent", failures)
        failures.check(told in ("The link is copied.", "The link is selected: press Ctrl+C to copy it."),
                       f"without a share sheet the page says {told!r}")
    # A share sheet (here a stand-in) gets the card's whole link.
    driver.execute_script(
        "window.sharedWith = null;"
        "Object.defineProperty(navigator, 'share', {configurable: true, value: (data) => {"
        "  window.sharedWith = data; return Promise.resolve(); }});")
    button.click()
    told = wait_for(driver, lambda d: status(d) == "The link is sent." and status(d), "the share sheet", failures)
    shared = driver.execute_script("return window.sharedWith;")
    failures.check(bool(shared) and shared.get("url") == PUBLIC_URL + "/to/ana?year=2027",
                   f"the share sheet was given {shared}")
    failures.check(console_errors(driver) == [], f"console errors while sending: {console_errors(driver)}")


def check_film_seeking(driver, server, failures):
    """The film plays and can be sought: the browser asks ranges of it and
    the service answers them (206)."""
    from selenium.webdriver.common.by import By

    driver.get(server.address + "/to/ana?year=2027")
    driver.find_element(By.CSS_SELECTOR, '[data-card="film-box"] summary').click()
    driver.execute_script(
        "const v = document.querySelector('[data-card=\"film\"]'); v.muted = true; window.sought = false;"
        "v.addEventListener('seeked', () => { window.sought = true; });"
        "v.addEventListener('loadedmetadata', () => { v.currentTime = 4; });"
        "v.play().catch(() => {});")
    # The film is painted when it is first asked for: some seconds.
    sought = wait_for_long(driver, lambda d: d.execute_script(
        "const v = document.querySelector('[data-card=\"film\"]');"
        "return window.sought && v.readyState >= 2 && v.currentTime >= 4;"), "the film sought to 4 s", failures, 90)
    failures.check(bool(sought), "the film could not be sought")
    ranges = [line for line in server.lines if "/card/ana.mp4" in line and " 206 " in line]
    failures.check(ranges, f"no range of the film was answered: {[l for l in server.lines if '.mp4' in l]}")
    failures.check(console_errors(driver) == [], f"console errors while seeking: {console_errors(driver)}")


def wait_for_long(driver, condition, what, failures, seconds):
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait

    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.2).until(lambda d: condition(d))
    except TimeoutException:
        failures.check(False, f"timed out waiting for {what}")
        return None


def check_busy_painters(driver, binary, failures):
    """With the one painter busy and its queue full, the card's picture gets
    503: the page says so and asks again after Retry-After, until it comes."""
    from selenium.webdriver.common.by import By

    busy = Server(binary, ("--threads", "1", "--queue", "1", "--public-url", PUBLIC_URL))
    try:
        # Print-size cards, a moment apart, until one paints and one waits:
        # the queue is full.
        fillers = []
        for name in ("filip", "tomaz", "spela", "natasa"):
            filler = threading.Thread(target=busy.get, args=(f"/card/{name}.png?scale=4&year=2027",), daemon=True)
            filler.start()
            fillers.append(filler)
            time.sleep(0.05)
        for _ in range(100):
            counters = busy.get("/metrics")[2]
            if b"greetcard_paint_queue_length 1\n" in counters and b"greetcard_painters_busy 1\n" in counters:
                break
            time.sleep(0.02)
        # Where the program paints cards in the browser, its painter's script
        # is kept from the page, which then shows the service's picture.
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*live-card*", "*.wasm"]})
        driver.get(busy.address + "/to/katja?year=2027")
        told = wait_for(driver, lambda d: d.find_element(By.CSS_SELECTOR, '[data-card="picture-status"]').text,
                        "the word that the painters are busy", failures)
        failures.check(bool(told) and "asked for again" in told, f"with the painters busy the page says {told!r}")
        size = wait_for_long(driver, lambda d: card_loaded(d, '[data-card="picture"]'), "the card after the wait",
                             failures, 60)
        failures.check(size == [700, 525], f"after the wait the card loaded at {size}")
        failures.check(driver.find_element(By.CSS_SELECTOR, '[data-card="picture-status"]').text == "",
                       "the busy word stays after the card came")
        refused = [line for line in busy.lines if "/card/katja.png" in line and " 503 " in line]
        failures.check(refused, "the card was never refused: the painters were not busy")
        for filler in fillers:
            filler.join(timeout=WAIT)
        console_errors(driver, allowed=("/card/katja.png",), status="503")
    finally:
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        busy.stop()


def check_accessibility(driver, server, axe_script, failures):
    """axe-core finds no violation on any page: the home page before and
    after a card is made, the recipient's page, and the error pages."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    with open(axe_script, encoding="utf-8") as stream:
        axe = stream.read()
    pages = [("home", "/", None), ("home with a card", "/", "anna maria"), ("recipient", "/to/ana?year=2027", None),
             ("refused name", "/to/ana1?year=2027", None), ("not found", "/nothing/here", None)]
    for label, path, name in pages:
        driver.get(server.address + path)
        if name:
            driver.find_element(By.ID, "name").send_keys(name, Keys.ENTER)
            wait_for(driver, lambda d: card_loaded(d, '[data-card="picture"]'), f"the card for axe on {label}", failures)
        driver.execute_script(axe)
        result = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then((r) => done(r.violations.map((v) => v.id + ': ' + v.help + ' ('"
            " + v.nodes.length + ')'))).catch((e) => done(['axe failed: ' + e]));")
        failures.check(result == [], f"axe-core on the {label} page: {result}")
        print(f"axe-core: {len(result)} violations on the {label} page ({path})")
    console_errors(driver, allowed=("/to/ana1", "/nothing/here"), status="40")


def check_without_script(server, failures):
    """JavaScript off: the form is a plain GET to /to, which lands on the
    card's page (of the name folded); a refused name lands on a page that
    says why and leads back."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver, profile = browser(script=False)
    try:
        driver.get(server.address + "/")
        field = driver.find_element(By.ID, "name")
        field.send_keys("ana1", Keys.ENTER)
        wait_for(driver, lambda d: "/to?name=ana1" in d.current_url, "the refused name's page", failures)
        failures.check("(U+0031) at position 4" in driver.find_element(By.CSS_SELECTOR, ".problem").text,
                       "without script a refused name's page does not say why")
        driver.find_element(By.LINK_TEXT, "Make a card for someone").click()
        wait_for(driver, lambda d: d.find_elements(By.ID, "name"), "the way back without script", failures)
        console_errors(driver, allowed=("/to?name=ana1",))
        field = driver.find_element(By.ID, "name")
        field.send_keys("J\u00f6rg", Keys.ENTER)
        wait_for(driver, lambda d: "/to/jorg?year=" in d.current_url, "the folded name's page", failures)
        driver.get(server.address + "/")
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
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    axe_script = sys.argv[2] if len(sys.argv) > 2 else ""
    screenshots = sys.argv[3] if len(sys.argv) > 3 else None
    missing = missing_tools()
    if not os.path.isfile(axe_script):
        missing.append("axe-core (scripts/install-deps.sh puts it in build/web-tools)")
    if missing:
        print(f"skipped: not installed: {' '.join(missing)} (Debian packages chromium, chromium-driver, "
              "python3-selenium)")
        return SKIP
    if screenshots:
        os.makedirs(screenshots, exist_ok=True)

    failures = Failures()
    server = Server(binary)
    driver = profile = None
    try:
        driver, profile = browser()
        year = check_home_page(driver, server, failures)
        check_refusals(driver, server, failures)
        check_recipient_page(driver, server, year, failures)
        check_folding(driver, server, failures)
        check_error_pages(driver, server, failures)
        check_sending(driver, server, failures)
        check_sizes(driver, server, year, screenshots, failures)
        check_accessibility(driver, server, axe_script, failures)
        check_busy_painters(driver, binary, failures)
        check_film_seeking(driver, server, failures)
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
                   "the pages work in Chromium: card, names folded, refusals, error pages, preview tags, sending, "
                   "phone and desktop sizes, keyboard, axe-core, busy painters, film seeking, without script")


if __name__ == "__main__":
    sys.exit(main())
