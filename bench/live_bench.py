#!/usr/bin/python3
"""Speed and size of the card painted on the page, in Debian's headless
Chromium against greetcard-serve on 127.0.0.1 (the release build, which
carries the painter module when the wasm preset was built first):

  - the first painted row: from pressing "Make the card" on the home page to
    the first band of rows drawn on the canvas;
  - the unpaced painting of a card (every row asked at once of the page's
    worker): the time the worker spends in the module's painting, at scales
    1 and 2, the median of several cards;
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

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser_test import Server, browsing  # noqa: E402

PAINTER_FILES = ["card-painter.wasm", "painter-worker.js", "live-card.js"]

# The painting itself, through the page's worker: every row asked at once;
# the worker times its calls of the module.
UNPACED = """
const [name, year, scale, done] = arguments;
const worker = new Worker('/static/painter-worker.js');
worker.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'ready') worker.postMessage({ type: 'paint', id: 1, name, year, scale });
  else if (message.type === 'started') worker.postMessage({ type: 'rows', id: 1, upTo: message.rows });
  else if (message.type === 'band' && message.done) { worker.terminate(); done(message.paintMs); }
  else if (message.type !== 'band') { worker.terminate(); done(String(message.reason)); }
};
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


def sizes(server):
    """The painter's files as served, raw and compressed; False when the
    program serves no painter."""
    print("painter files as served (bytes): raw / gzip -9")
    total_raw = total_gzip = 0
    for name in PAINTER_FILES:
        status, _, body = server.get("/static/" + name)
        if status != 200:
            print(f"  {name}: not served ({status}); build the wasm preset before the release build")
            return False
        packed = len(gzip.compress(body, 9))
        total_raw += len(body)
        total_gzip += packed
        print(f"  {name}: {len(body)} / {packed}")
    print(f"  together: {total_raw} / {total_gzip}")
    return True


def timings(driver, server, runs):
    driver.set_script_timeout(60)
    firsts = []
    for _ in range(runs):
        driver.get(server.address + "/")
        if not driver.execute_async_script("const d = arguments[0]; window.greetcardLive.ready.then(d, () => d(false));"):
            print("first painted row: the page does not paint here (a painter module without the greeting)")
            break
        time.sleep(0.2)
        firsts.append(driver.execute_async_script(FIRST_ROW))
    if firsts:
        print(f"first painted row after pressing: median {statistics.median(firsts):.1f} ms "
              f"(min {min(firsts):.1f}, max {max(firsts):.1f}, {runs} runs)")
    driver.get(server.address + "/")
    for scale in (1, 2):
        times = [driver.execute_async_script(UNPACED, "ana", 2027, scale) for _ in range(runs)]
        print(f"unpaced painting of 'ana' at scale {scale}: median {statistics.median(times):.1f} ms "
              f"(min {min(times):.1f}, max {max(times):.1f}, {runs} cards)")


def main():
    args = sys.argv[1:]
    runs = 7
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    binary = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build", "release", "greetcard-serve")
    server = Server(binary)
    try:
        if not sizes(server):
            return 1
        with browsing() as driver:
            timings(driver, server, runs)
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
