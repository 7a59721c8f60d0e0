#!/usr/bin/python3
"""Speed and size of the card painted on the page, in Debian's headless
Chromium against greetcard-serve on 127.0.0.1 (the release build, which
carries the painter module when the wasm preset was built first):

  - the first painted row: from pressing "Make the card" on the home page to
    the first band of rows drawn on the canvas;
  - the unpaced painting of a card (every row asked at once): the time the
    worker spends in the module's painting, at scales 1 and 2, the median
    of several cards;
  - the painter's size: the module and the page's painting scripts, raw and
    gzip-compressed (level 9), as served.

Compare the unpaced time with the same painting natively on one thread:
build/release/bench/greetcard_bench --benchmark_filter=BM_ArtRows.

Usage: bench/live_bench.py [SERVE_BINARY] [--runs N]
"""

import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser_test import Server, browser  # noqa: E402

PAINTER_FILES = ["card-painter.wasm", "painter-worker.js", "live-card.js"]

UNPACED = """
const [name, year, done] = arguments;
(async () => {
  const live = window.greetcardLive;
  if (!(await live.ready)) return done(null);
  const { painting } = await live.start(name, year);
  const figure = document.createElement('figure');
  document.body.append(figure);
  painting.show(figure, 'bench');
  painting.showAll();
  await painting.finished;
  figure.remove();
  done(Number(painting.canvas.dataset.paintMs));
})().catch((error) => done(String(error)));
"""

FIRST_ROW = """
const done = arguments[arguments.length - 1];
document.getElementById('name').value = 'anna maria';
const pressed = performance.now();
document.querySelector('#make button[type="submit"]').click();
const poll = () => {
  const canvas = document.querySelector('canvas[data-card="picture"]');
  if (canvas && Number(canvas.dataset.painted || 0) > 0) return done(performance.now() - pressed);
  if (performance.now() - pressed > 10000) return done(null);
  requestAnimationFrame(poll);
};
poll();
"""


def main():
    args = sys.argv[1:]
    runs = 7
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    binary = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build", "release", "greetcard-serve")
    server = Server(binary)
    driver = profile = None
    try:
        print("painter files as served (bytes): raw / gzip -9")
        total_raw = total_gzip = 0
        for name in PAINTER_FILES:
            status, _, body = server.get("/static/" + name)
            if status != 200:
                print(f"  {name}: not served ({status}); build the wasm preset before the release build")
                return 1
            packed = len(gzip.compress(body, 9))
            total_raw += len(body)
            total_gzip += packed
            print(f"  {name}: {len(body)} / {packed}")
        print(f"  together: {total_raw} / {total_gzip}")

        driver, profile = browser()
        driver.set_script_timeout(60)
        firsts = []
        for _ in range(runs):
            driver.get(server.address + "/")
            driver.execute_async_script("const d = arguments[0]; window.greetcardLive.ready.then(() => d());")
            time.sleep(0.2)
            firsts.append(driver.execute_async_script(FIRST_ROW))
        print(f"first painted row after pressing: median {statistics.median(firsts):.1f} ms "
              f"(min {min(firsts):.1f}, max {max(firsts):.1f}, {runs} runs)")
        for scale in (1, 2):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": 1280, "height": 900, "deviceScaleFactor": scale, "mobile": False})
            driver.get(server.address + "/")
            times = [driver.execute_async_script(UNPACED, "ana", 2027) for _ in range(runs)]
            print(f"unpaced painting of 'ana' at scale {scale}: median {statistics.median(times):.1f} ms "
                  f"(min {min(times):.1f}, max {max(times):.1f}, {runs} cards)")
    finally:
        if driver is not None:
            driver.quit()
        if profile:
            import shutil
            shutil.rmtree(profile, ignore_errors=True)
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
