#!/usr/bin/env python3
"""Client of the development build's page probe (a Unix socket the app serves when
started with BRISVALE_PROBE_SOCKET=<path>, or =1 for $XDG_RUNTIME_DIR/brisvale-probe.sock).

  probe.py [--socket PATH] [--timeout S] labels
      windows and their webviews, as JSON
  probe.py [--socket PATH] [--timeout S] eval <webview label> <js expression>
      the expression's value as JSON (a promise is awaited)
  probe.py [--socket PATH] [--timeout S] snapshot <webview label> <out.png>
      the webview's visible area as a PNG file
  probe.py [--socket PATH] [--timeout S] wait <webview label> <js expression>
      evaluates until the value is truthy (or the timeout passes), then prints it

The socket defaults to $BRISVALE_PROBE_SOCKET when that is a path, else
$XDG_RUNTIME_DIR/brisvale-probe.sock. Exit status: 0 done, 1 the app answered an
error (printed on stderr), 2 usage or connection failure.
"""

from __future__ import annotations

import argparse
import base64
import json
import os
import socket
import sys
import time


class ProbeError(Exception):
    """The app answered {"ok": false}."""


def default_socket() -> str:
    given = os.environ.get("BRISVALE_PROBE_SOCKET", "")
    if given.startswith("/"):
        return given
    return os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/run/user/%d" % os.getuid()),
                        "brisvale-probe.sock")


def call(path: str, request: dict, timeout: float = 60.0) -> dict:
    """Sends one request and answers the reply object; raises ProbeError on an error reply."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(timeout)
        conn.connect(path)
        conn.sendall(json.dumps(request).encode() + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = conn.recv(1 << 16)
            if not chunk:
                break
            data += chunk
    reply = json.loads(data)
    if not reply.get("ok"):
        raise ProbeError(reply.get("error", "no error text"))
    return reply


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Reads and snapshots the app's pages.")
    parser.add_argument("--socket", default=default_socket())
    parser.add_argument("--timeout", type=float, default=60.0)
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("labels")
    for name in ("eval", "wait"):
        p = sub.add_parser(name)
        p.add_argument("label")
        p.add_argument("script")
    p = sub.add_parser("snapshot")
    p.add_argument("label")
    p.add_argument("out")
    args = parser.parse_args(argv)
    try:
        if args.command == "labels":
            print(json.dumps(call(args.socket, {"op": "labels"}, args.timeout)["windows"]))
        elif args.command == "eval":
            reply = call(args.socket, {"op": "eval", "label": args.label, "script": args.script},
                         args.timeout)
            print(json.dumps(reply["value"]))
        elif args.command == "wait":
            deadline = time.monotonic() + args.timeout
            while True:
                try:
                    value = call(args.socket, {"op": "eval", "label": args.label,
                                               "script": args.script}, args.timeout)["value"]
                except ProbeError:
                    value = None
                if value:
                    print(json.dumps(value))
                    break
                if time.monotonic() > deadline:
                    print("probe: timed out waiting for " + args.script, file=sys.stderr)
                    return 1
                time.sleep(0.1)
        else:
            reply = call(args.socket, {"op": "snapshot", "label": args.label}, args.timeout)
            with open(args.out, "wb") as out:
                out.write(base64.b64decode(reply["png"]))
    except ProbeError as failure:
        print("probe: " + str(failure), file=sys.stderr)
        return 1
    except (OSError, ValueError) as failure:
        print("probe: " + str(failure), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
