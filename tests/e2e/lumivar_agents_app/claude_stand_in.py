#!/usr/bin/env python3
"""A stand-in for Claude Code's program, installed as "claude" on a private PATH.

It answers "--help" (offering the flags the app looks for), "--version" and
"auth status --json" (signed in once "auth login" wrote its credentials file),
and "auth login" writes that file and waits like the real sign-in screen. Run
in a terminal without a command, it acts as the interactive agent: it turns on
bracketed paste, shows a prompt, answers every input with a short line, and
exits on "/exit" and Enter. Every run records its arguments, folder and terminal and
Claude variables in claude-records/<pid>.json beside this file, and an interactive run appends
every byte it reads to claude-records/<pid>.in.
"""

from __future__ import annotations

import json
import os
import sys
import termios
import time
import tty
from pathlib import Path

RECORDS = Path(__file__).resolve().parent / "claude-records"
CREDENTIALS = Path.home() / ".claude" / ".credentials.json"

HELP = """Usage: claude [options] [command] [prompt]

Options:
  --model <model>                     Model for the session
  --effort <level>                    Effort level (low, medium, high)
  --permission-mode <mode>            Permission mode (default, auto)
  --settings <file-or-json>           Load additional settings
  --append-system-prompt-file <file>  Append a file's text to the system prompt
  --resume [sessionId]                Resume a conversation
  --fork-session                      Resume into a new session
  --session-id <uuid>                 Use this session id
  -p, --print                         Print the response and exit
  -h, --help                          Display help

Commands:
  auth                                Manage the sign-in
"""


def record(kind: str) -> int:
    RECORDS.mkdir(exist_ok=True)
    seen = {k: v for k, v in os.environ.items()
            if k.startswith("CLAUDE") or k in ("TERM", "COLORTERM", "TERM_PROGRAM")}
    entry = {"pid": os.getpid(), "kind": kind, "argv": sys.argv[1:], "cwd": os.getcwd(), "env": seen,
             "at": time.time()}
    (RECORDS / f"{os.getpid()}.json").write_text(json.dumps(entry))
    return os.getpid()


def write(text: str) -> None:
    os.write(sys.stdout.fileno(), text.encode())


def wait_in_raw_mode(on_input) -> None:
    """Reads the terminal byte by byte as an agent does, until on_input says stop or the
    input ends."""
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        while True:
            chunk = os.read(fd, 65536)
            if not chunk or on_input(chunk):
                break
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)


def login() -> None:
    record("login")
    write("Opening the browser to sign in...\r\n")
    CREDENTIALS.parent.mkdir(parents=True, exist_ok=True)
    CREDENTIALS.write_text(json.dumps({"claudeAiOauth": {"accessToken": "stand-in", "expiresAt": 0}}))
    write("Login successful. Press Enter to continue.\r\n")
    wait_in_raw_mode(lambda chunk: b"\r" in chunk)


def interactive() -> None:
    pid = record("agent")
    received = bytearray()
    log = RECORDS / f"{pid}.in"
    log.touch()

    def on_input(chunk: bytes) -> bool:
        received.extend(chunk)
        with open(log, "ab") as out:
            out.write(chunk)
        # Ctrl-U clears the input line, as in the real program.
        line = received[received.rfind(b"\x15") + 1:]
        if line.endswith(b"/exit\r") or line.endswith(b"/exit\n"):
            return True
        write(f"\r\n  read {len(chunk)} bytes\r\n> ")
        return False

    write("\x1b[?2004h")
    write("Claude Code (stand-in)\r\n\r\n> ")
    try:
        wait_in_raw_mode(on_input)
    finally:
        write("\x1b[?2004l\r\nGoodbye.\r\n")


def main(args: list[str]) -> int:
    if args in (["--help"], ["-h"]):
        print(HELP)
        return 0
    if args == ["--version"]:
        print("2.1.0 (Claude Code)")
        return 0
    if args[:2] == ["auth", "status"]:
        print(json.dumps({"loggedIn": CREDENTIALS.is_file(), "authMethod": "claude.ai"}))
        return 0
    if args[:2] == ["auth", "login"]:
        login()
        return 0
    if "-p" in args or "--print" in args or not sys.stdin.isatty():
        record("headless")
        return 0
    interactive()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
