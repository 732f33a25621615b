#!/usr/bin/env python3
"""The interface bundle's initial script: what a window loads before its first page.

  ui_bundle.py [DIST] [ROUTES]     (defaults: ui/dist and ui/src/app/routes.tsx)

Reads DIST/index.html's module scripts and module preloads, follows their static imports
(import ... from "./x.js" and import "./x.js"; dynamic import() is not followed) and adds up
the gzip size (level 9) of that closure. Each page the route table loads lazily
(import("../x/Page")) must be a chunk of its own outside that closure.
Goal: initial script <= 250 KB gzip with every page lazy. Exit status 1 when missed.
"""

from __future__ import annotations

import gzip
import re
import sys
from pathlib import Path

GOAL_BYTES = 250 * 1024

root = Path(__file__).resolve().parent.parent
dist = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "ui" / "dist"
routes = Path(sys.argv[2]) if len(sys.argv) > 2 else root / "ui" / "src" / "app" / "routes.tsx"

html = (dist / "index.html").read_text()
entries = re.findall(r'<script[^>]*type="module"[^>]*src="/([^"]+)"', html)
entries += re.findall(r'<link[^>]*rel="modulepreload"[^>]*href="/([^"]+)"', html)
if not entries:
    sys.exit("ui_bundle: no module script in index.html")

STATIC_IMPORT = re.compile(r'(?:\bfrom\s*|\bimport\s*)"(\./[^"]+\.js)"')
closure: list[str] = []
pending = list(entries)
while pending:
    name = pending.pop()
    if name in closure:
        continue
    closure.append(name)
    text = (dist / name).read_text()
    base = Path(name).parent
    for ref in STATIC_IMPORT.findall(text):
        pending.append(str((base / ref).as_posix()).replace("/./", "/"))

sizes = {name: len(gzip.compress((dist / name).read_bytes(), 9)) for name in closure}
total = sum(sizes.values())
for name in sorted(closure):
    print(f"  {name:48} {(dist / name).stat().st_size / 1024:8.1f} KB raw {sizes[name] / 1024:7.1f} KB gzip")
print(f"initial script: {len(closure)} file(s), {total / 1024:.1f} KB gzip (goal <= {GOAL_BYTES // 1024} KB)")

pages = sorted(set(Path(p).name for p in re.findall(r'import\("([^"]+)"\)', routes.read_text())))
chunks = {p.name for p in (dist / "assets").glob("*.js")}
status = 0
for page in pages:
    own = [c for c in chunks if c.startswith(page + "-")]
    if not own:
        print(f"  page {page}: no chunk of its own (bundled into another)")
        status = 1
    elif any(Path(c).name in own for c in closure):
        print(f"  page {page}: loaded with the initial script")
        status = 1
print(f"lazy pages: {len(pages)} in the route table, " + ("all lazy" if status == 0 else "NOT all lazy"))
if total > GOAL_BYTES:
    status = 1
print("goal " + ("met" if status == 0 else "MISSED"))
sys.exit(status)
