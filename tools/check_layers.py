#!/usr/bin/env python3
"""Checks the layering of the module libraries under src/.

A module is a folder of src/ whose CMakeLists.txt calls brisvale_module(); its files
are those of the folder and of every subfolder that is not a module itself (detail/,
gtk/, fake/ ...). Other folders with a CMakeLists.txt (the executable) count as units
too. Two graphs are read:

  link:    brisvale_module(<name> DEPS ... PRIVATE_DEPS ...) and
           target_link_libraries(bv_<name> ...) between the modules' bv_ libraries;
  include: every #include "..." of a source or header that names a file of another
           module.

The check fails, printing each offending edge with where it comes from, on
  - any cycle between modules in either graph, and
  - any #include of a header under another module's detail/ folder.

Usage: check_layers.py [REPOSITORY_ROOT]   (default: the repository holding this file)
Exit status: 0 clean, 1 violations found, 2 the tree could not be read.
"""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
CALL_RE = re.compile(r"\b(brisvale_module|target_link_libraries)\s*\(([^()]*)\)", re.S)
KEYWORDS = {"DEPS", "PRIVATE_DEPS", "PUBLIC", "PRIVATE", "INTERFACE"}


@dataclass
class Unit:
    name: str  # the module's name (bv_<name>), or the folder for other units
    folder: str  # relative to src/
    is_module: bool


@dataclass
class Graph:
    # (from, to) -> list of places that make the edge
    edges: dict[tuple[str, str], list[str]] = field(default_factory=dict)

    def add(self, a: str, b: str, where: str) -> None:
        if a != b:
            self.edges.setdefault((a, b), []).append(where)

    def successors(self) -> dict[str, list[str]]:
        out: dict[str, list[str]] = {}
        for a, b in self.edges:
            out.setdefault(a, []).append(b)
            out.setdefault(b, [])
        return out


def strip_cmake_comments(text: str) -> str:
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_units(src: Path) -> dict[str, Unit]:
    """Folder (relative to src/) -> unit, for every folder below src/ with a CMakeLists.txt."""
    units: dict[str, Unit] = {}
    for cml in sorted(src.rglob("CMakeLists.txt")):
        folder = cml.parent.relative_to(src).as_posix()
        if folder == ".":
            continue
        text = strip_cmake_comments(cml.read_text(encoding="utf-8"))
        name = None
        for call, args in CALL_RE.findall(text):
            if call == "brisvale_module":
                words = args.split()
                if words:
                    name = words[0]
        units[folder] = Unit(name or folder, folder, name is not None)
    return units


def owner(rel: str, units: dict[str, Unit]) -> Unit | None:
    """The unit whose folder is the deepest one holding the file src/<rel>."""
    parts = rel.split("/")[:-1]
    while parts:
        unit = units.get("/".join(parts))
        if unit:
            return unit
        parts.pop()
    return None


def link_graph(src: Path, units: dict[str, Unit]) -> Graph:
    by_target = {f"bv_{u.name}": u.name for u in units.values() if u.is_module}
    graph = Graph()
    for unit in units.values():
        cml = src / unit.folder / "CMakeLists.txt"
        where = cml.relative_to(src.parent).as_posix()
        text = strip_cmake_comments(cml.read_text(encoding="utf-8"))
        for call, args in CALL_RE.findall(text):
            words = args.split()
            if not words:
                continue
            if call == "brisvale_module":
                source, deps = words[0], words[1:]
            elif words[0] in by_target:
                source, deps = by_target[words[0]], words[1:]
            else:
                continue
            for dep in deps:
                if dep in by_target and dep not in KEYWORDS:
                    graph.add(source, by_target[dep], f"{where} links {dep}")
    return graph


def include_graph(src: Path, units: dict[str, Unit]) -> tuple[Graph, list[str]]:
    """The include edges between units, and the includes of foreign detail/ headers."""
    graph = Graph()
    detail_breaches: list[str] = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        rel = path.relative_to(src).as_posix()
        home = owner(rel, units)
        if home is None:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE_RE.finditer(text):
            target = resolve(src, path, match.group(1))
            if target is None:
                continue
            there = owner(target, units)
            if there is None or there.folder == home.folder:
                continue
            line = text.count("\n", 0, match.start()) + 1
            where = f"src/{rel}:{line} includes \"{match.group(1)}\""
            graph.add(home.name, there.name, where)
            inside = target[len(there.folder) + 1 :]
            if "detail" in inside.split("/")[:-1]:
                detail_breaches.append(f"{home.name} -> {there.name}: {where}")
    return graph, detail_breaches


def resolve(src: Path, including: Path, spelled: str) -> str | None:
    """The included file relative to src/, looked up as the compiler would (the
    including folder first, then src/); None for files outside src/."""
    for base in (including.parent, src):
        candidate = (base / spelled).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src.resolve()).as_posix()
            except ValueError:
                return None
    return None


def cycles(graph: Graph) -> list[list[str]]:
    """The strongly connected components of more than one unit (Tarjan), sorted."""
    succ = graph.successors()
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    found: list[list[str]] = []
    counter = 0

    def visit(root: str) -> None:
        nonlocal counter
        # Iterative depth-first walk: (node, index of the next successor to look at).
        work = [(root, 0)]
        while work:
            node, i = work.pop()
            if i == 0:
                index[node] = low[node] = counter
                counter += 1
                stack.append(node)
                on_stack.add(node)
            nexts = sorted(succ[node])
            if i < len(nexts):
                work.append((node, i + 1))
                nxt = nexts[i]
                if nxt not in index:
                    work.append((nxt, 0))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])

    for node in sorted(succ):
        if node not in index:
            visit(node)
    return sorted(found)


def report_cycles(kind: str, graph: Graph) -> list[str]:
    lines = []
    for component in cycles(graph):
        members = set(component)
        lines.append(f"{kind} cycle between {', '.join(component)}:")
        for (a, b), places in sorted(graph.edges.items()):
            if a in members and b in members:
                lines.append(f"  {a} -> {b}")
                lines.extend(f"      {place}" for place in places)
    return lines


def check(root: Path) -> list[str]:
    src = root / "src"
    if not src.is_dir():
        raise FileNotFoundError(f"{src} is not a folder")
    units = read_units(src)
    includes, detail_breaches = include_graph(src, units)
    problems = report_cycles("link", link_graph(src, units))
    problems += report_cycles("include", includes)
    if detail_breaches:
        problems.append("includes of another module's detail/ header:")
        problems.extend(f"  {breach}" for breach in detail_breaches)
    return problems


def main(argv: list[str]) -> int:
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    try:
        problems = check(root)
    except (OSError, UnicodeDecodeError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    if problems:
        print("check_layers: the module layering is broken", file=sys.stderr)
        for line in problems:
            print(line, file=sys.stderr)
        return 1
    print("check_layers: no cycle between modules, no foreign detail/ include")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
