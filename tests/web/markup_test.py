#!/usr/bin/python3
"""greetcard-serve's pages checked by the Nu HTML checker (vnu.jar, npm's
vnu-jar pinned in tools/web and installed into build/web-tools by
scripts/install-deps.sh, run with Debian's Java): the home page, recipients'
pages (the empty name, blanks, the longest name, a hostile one), and the
pages a browser is shown for a refused name, a path that names nothing and a
target too long. Every page must give 0 errors.

Usage: markup_test.py SERVE_BINARY VNU_JAR
Exit status 0 when no page has an error, 1 otherwise, 77 (skipped) when Java
or vnu.jar is not installed.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

SKIP = 77
BROWSER_ACCEPT = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
PAGES = [
    ("home", "/", 200),
    ("recipient", "/to/anna_maria?year=2027", 200),
    ("empty name", "/to/?year=2027", 200),
    ("longest name", "/to/" + "a" * 100 + "?year=9999", 200),
    ("blanks", "/to/_a__b_?year=1", 200),
    ("refused name", "/to/ana1?year=2027", 400),
    ("hostile name", "/to/%3Cscript%3E?year=2027", 400),
    ("form refused", "/to?name=%22%3E%3Cimg%3E&year=2027", 400),
    ("not found", "/nothing/here", 404),
    ("too long", "/to/" + "b" * 2100, 414),
]


def start(binary):
    env = {k: v for k, v in os.environ.items() if not k.startswith("GREETCARD_")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    process = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--threads", "1",
                                "--public-url", "https://cards.example.org"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=env)
    address, started = [], threading.Event()

    def drain():
        for line in process.stderr:
            if not address and " listening on " in line:
                address.append(line.split(" listening on ", 1)[1].split()[0])
                started.set()
        started.set()

    threading.Thread(target=drain, daemon=True).start()
    started.wait(20)
    return process, (address[0] if address else None)


def fetch(address, path):
    request = urllib.request.Request(address + path, headers={"Accept": BROWSER_ACCEPT})
    try:
        with urllib.request.urlopen(request, timeout=20) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, vnu = sys.argv[1], sys.argv[2]
    if shutil.which("java") is None or not os.path.isfile(vnu):
        print("skipped: not installed: Java (default-jre-headless) or vnu.jar (scripts/install-deps.sh)")
        return SKIP
    failures = []
    process, address = start(binary)
    folder = tempfile.mkdtemp(prefix="greetcard-markup-")
    try:
        if address is None:
            print("greetcard-serve did not start", file=sys.stderr)
            return 1
        files = {}
        for label, path, status in PAGES:
            got, body = fetch(address, path)
            if got != status:
                failures.append(f"{label}: {path[:60]} answered {got}, expected {status}")
            file = os.path.join(folder, label.replace(" ", "-") + ".html")
            with open(file, "wb") as out:
                out.write(body)
            files[file] = label
        run = subprocess.run(["java", "-jar", vnu, "--errors-only", "--format", "json", *files],
                             capture_output=True, text=True, timeout=120)
        messages = json.loads(run.stderr or run.stdout or '{"messages": []}').get("messages", [])
        errors = {label: [] for label in files.values()}
        for message in messages:
            if message.get("type") == "error" or message.get("subType") == "fatal":
                label = files.get(urllib.request.url2pathname(message.get("url", "").replace("file:", "")), "?")
                errors.setdefault(label, []).append(f"line {message.get('lastLine')}: {message.get('message')}")
        for label, found in errors.items():
            print(f"Nu HTML checker: {len(found)} errors on the {label} page")
            for error in found:
                failures.append(f"{label}: {error}")
    finally:
        if process.poll() is None:
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
