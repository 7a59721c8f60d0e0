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
import subprocess
import sys
import tempfile
import urllib.request

from browser_test import Server  # greetcard-serve on 127.0.0.1, stopped by its pid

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


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, vnu = sys.argv[1], sys.argv[2]
    if shutil.which("java") is None or not os.path.isfile(vnu):
        print("skipped: not installed: Java (default-jre-headless) or vnu.jar (scripts/install-deps.sh)")
        return SKIP
    failures = []
    server = Server(binary, ("--threads", "1", "--public-url", "https://cards.example.org"))
    folder = tempfile.mkdtemp(prefix="greetcard-markup-")
    try:
        files = {}
        for label, path, status in PAGES:
            got, _, body = server.get(path, {"Accept": BROWSER_ACCEPT})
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
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
