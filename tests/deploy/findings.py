"""What a deployment test found wrong: each failed check is told on stderr
at once and kept, so that one run reports every fault."""
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAILED: {message}", file=sys.stderr)
    return condition
