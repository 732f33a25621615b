"""The checks of a run in the real application: each prints one line, "ok   <what>" or
"FAIL <what>: <problems>", and the run ends with "N passed, M failed"."""

from __future__ import annotations


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, what: str, problems) -> bool:
        """`problems` is a list of texts (none: passed) or a bool (True: passed)."""
        if isinstance(problems, bool):
            problems = [] if problems else ["no"]
        if problems:
            print(f"FAIL {what}: {'; '.join(str(p) for p in problems)}", flush=True)
            self.failed += 1
            return False
        print(f"ok   {what}", flush=True)
        self.passed += 1
        return True
