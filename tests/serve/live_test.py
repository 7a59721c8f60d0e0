#!/usr/bin/python3
"""The card painted on the page, in Debian's headless Chromium against
greetcard-serve on 127.0.0.1 (browser_test.py's server and browser): the
rows appear part-way before the card is done; the final canvas equals the
server's PNG pixel for pixel, greeting included, for a table of names and
years at scales 1 and 2 (the screen's device pixels a CSS pixel), also with
every /card/ address blocked, and the server is asked for no card; a tap
shows the rest at once; without JavaScript the page shows the server's
picture; a second visit without the server (the service worker's copies)
still makes cards. Screenshots part-way and at the end, at desktop and phone
sizes, are left in the folder given.

Usage: live_test.py SERVE_BINARY [SCREENSHOT_DIR]
Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
Chromium, chromedriver, Selenium or Pillow is missing, or the program was
built without the painter module.
"""

import io
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import (SKIP, Failures, Server, browsing, command_line, console_errors, outcome,  # noqa: E402
                          wait_for)

PHONE = (390, 844)
DESKTOP = (1280, 900)

# name, year, device pixels a CSS pixel (the card's scale on the page)
CASES = [
    ("ana", 2027, 1),
    ("anna maria", 2010, 1),
    ("", 1, 1),
    ("z" * 100, 9999, 1),
    ("ana", 2027, 2),
    ("tomaz novak", 2026, 2),
]


def stem_of(name):
    return urllib.parse.quote(name.replace(" ", "_"), safe="")


def canvas_state(driver):
    return driver.execute_script(
        "const c = document.querySelector('canvas[data-card=\"picture\"]');"
        "return c ? {state: c.dataset.state, painted: Number(c.dataset.painted || 0),"
        " width: c.width, height: c.height, cssWidth: c.getBoundingClientRect().width} : null;")


def canvas_pixels(driver):
    """The canvas' pixels as RGBA bytes, read in the page."""
    import base64

    encoded = driver.execute_script(
        "const c = document.querySelector('canvas[data-card=\"picture\"]');"
        "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let s = ''; for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
        "return btoa(s);")
    return base64.b64decode(encoded)


def server_png(server, name, year, scale):
    from PIL import Image

    status, media_type, body = server.get(f"/card/{stem_of(name)}.png?year={year}&scale={scale}")
    if status != 200:
        raise RuntimeError(f"the server answered {status} {media_type} for the card of {name!r}")
    image = Image.open(io.BytesIO(body)).convert("RGBA")
    return image.size, image.tobytes()


def set_screen(driver, size, scale):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": size[0], "height": size[1], "deviceScaleFactor": scale,
                            "mobile": size == PHONE})


def card_requests(server, since):
    return [line for line in server.lines[since:] if " /card/" in line]


def check_cases(driver, server, failures, blocked):
    """Each case's recipient page, the rest shown at once by a tap: the
    final canvas against the server's PNG of the same name, year and scale
    (fetched by the test, after the page is done)."""
    from selenium.webdriver.common.by import By

    if blocked:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/card/*"]})
    for name, year, scale in CASES:
        set_screen(driver, DESKTOP, scale)
        since = len(server.lines)
        driver.get(f"{server.address}/to/{stem_of(name)}?year={year}")
        what = f"the card of {name[:20]!r}, {year}, scale {scale}{' with /card/ blocked' if blocked else ''}"
        if not wait_for(driver, lambda d: canvas_state(d), f"the canvas of {what}", failures):
            continue
        driver.find_element(By.CSS_SELECTOR, 'canvas[data-card="picture"]').click()
        state = wait_for(driver, lambda d: (s := canvas_state(d)) and s["state"] == "done" and s, what, failures)
        if not state:
            continue
        failures.check(abs(state["cssWidth"] - 700) < 0.5 and state["width"] == 700 * scale,
                       f"{what}: a canvas of {state['width']} pixels shown {state['cssWidth']} CSS pixels wide")
        painted = canvas_pixels(driver)
        requests = card_requests(server, since)
        failures.check(requests == [], f"{what}: the page asked the server for cards: {requests}")
        size, expected = server_png(server, name, year, scale)
        failures.check((state["width"], state["height"]) == size, f"{what}: canvas {state['width']} x "
                       f"{state['height']}, the server's card {size}")
        if len(painted) == len(expected) and painted != expected:
            differing = sum(1 for k in range(0, len(painted), 4) if painted[k:k + 4] != expected[k:k + 4])
            first = next(k for k in range(0, len(painted), 4) if painted[k:k + 4] != expected[k:k + 4]) // 4
            failures.check(False, f"{what}: {differing} pixels differ from the server's PNG, the first at "
                           f"x {first % size[0]}, y {first // size[0]}")
        failures.check(console_errors(driver) == [], f"{what}: console errors {console_errors(driver)}")
    if blocked:
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_live_rows(driver, server, screenshots, failures):
    """The home page: the rows come part-way (seen before the card is done),
    then the card; screenshots part-way and at the end, desktop and phone."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    for label, size in (("desktop", DESKTOP), ("phone", PHONE)):
        set_screen(driver, size, 1)
        since = len(server.lines)
        driver.get(server.address + "/")
        wait_for(driver, lambda d: d.execute_script("return window.greetcardLive !== undefined"), "the page's painter",
                 failures)
        driver.find_element(By.ID, "name").send_keys("anna maria", Keys.ENTER)
        part_way = wait_for(driver, lambda d: (s := canvas_state(d)) and 100 < s["painted"] < 400 and s,
                            f"the rows part-way on the {label} page", failures)
        if part_way:
            failures.check(part_way["state"] == "painting", f"{label}: the card was done part-way: {part_way}")
            if screenshots:
                driver.execute_script("document.querySelector('canvas[data-card=\"picture\"]').scrollIntoView()")
                driver.save_screenshot(os.path.join(screenshots, f"live-{label}-part-way.png"))
        done = wait_for(driver, lambda d: (s := canvas_state(d)) and s["state"] == "done" and s,
                        f"the card done on the {label} page", failures)
        if done:
            width = driver.execute_script("return document.documentElement.scrollWidth;")
            failures.check(width <= size[0], f"{label}: the page is {width} pixels wide on a {size[0]}-pixel screen")
            failures.check(done["cssWidth"] <= size[0], f"{label}: the card is {done['cssWidth']} pixels wide")
            if screenshots:
                driver.save_screenshot(os.path.join(screenshots, f"live-{label}-done.png"))
        requests = card_requests(server, since)
        failures.check(requests == [], f"{label}: the home page asked the server for cards: {requests}")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_without_script(server, failures):
    """JavaScript off: the recipient's page shows the server's picture."""
    from selenium.webdriver.common.by import By

    with browsing(script=False) as driver:
        driver.get(server.address + "/to/ana?year=2027")
        size = wait_for(driver, lambda d: d.execute_script(
            "const i = document.querySelector('img[data-card=\"picture\"]');"
            "return i && i.complete && i.naturalWidth ? [i.naturalWidth, i.naturalHeight] : null;"),
            "the server's picture without script", failures)
        failures.check(size == [700, 525], f"without script the server's card loaded at {size}")
        failures.check(driver.find_elements(By.CSS_SELECTOR, "canvas") == [], "a canvas without script")


def check_offline(driver, server, failures):
    """A second visit with the server gone: the service worker's copies of the
    page, its scripts and the painter make a new card."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver.get(server.address + "/")
    kept = wait_for(driver, lambda d: d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "caches.keys().then(async (names) => { let n = 0;"
        " for (const name of names) n += (await (await caches.open(name)).keys()).length; done(n >= 6); })"
        ".catch(() => done(false));"), "the service worker's copies", failures)
    if not kept:
        return
    address = server.address
    status = server.stop()
    failures.check(status == 0, f"greetcard-serve exited with {status} after SIGTERM")
    driver.get(address + "/")
    driver.find_element(By.ID, "name").send_keys("offline", Keys.ENTER)
    done = wait_for(driver, lambda d: (s := canvas_state(d)) and s["state"] == "done" and s,
                    "a card made without the server", failures)
    failures.check(bool(done), "no card was made on the second visit without the server")
    # The service's addresses come from the service alone: without it the
    # film, the downloads and the link to send are not offered, and the page
    # says why.
    if done:
        from_service = driver.find_element(By.CSS_SELECTOR, '[data-card="from-service"]')
        failures.check(not from_service.is_displayed(),
                       "the film, downloads and link to send are offered without the service")
        told = driver.find_element(By.CSS_SELECTOR, '[data-card="picture-status"]').text
        failures.check("cannot be reached" in told, f"the page does not say why they are missing: '{told}'")


def main():
    started = command_line(__doc__, (("selenium", "python3-selenium"), ("PIL", "python3-pil")))
    if not isinstance(started, tuple):
        return started
    binary, screenshots = started
    failures = Failures()
    server = Server(binary)
    try:
        status, _, _ = server.get("/static/card-painter.wasm")
        if status != 200:
            print("skipped: greetcard-serve was built without the painter module (the wasm preset)")
            return SKIP
        with browsing() as driver:
            skipped = check_all(driver, server, screenshots, failures)
        if skipped:
            return SKIP
    finally:
        server.stop()
    return outcome(failures, server, "the card is painted on the page: rows part-way, equal to the server's PNG "
                   "at scales 1 and 2, /card/ blocked, without script, offline")


def check_all(driver, server, screenshots, failures):
    """Every check above, in turn; True when the page cannot paint here."""
    driver.get(server.address + "/")
    painter = driver.execute_async_script(
        "const done = arguments[0]; window.greetcardLive.ready.then(done, () => done(false));")
    if not painter:
        print("skipped: the painter module prints no greeting (the wasm preset built without the font's table)")
        return True
    check_live_rows(driver, server, screenshots, failures)
    check_cases(driver, server, failures, blocked=False)
    check_cases(driver, server, failures, blocked=True)
    check_without_script(server, failures)
    check_offline(driver, server, failures)
    return False


if __name__ == "__main__":
    sys.exit(main())
