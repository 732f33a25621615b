"""What a meeting costs the machine, read from /proc for the application and the web
processes it started (WebKit's web and network processes; the meeting's node worker is
its own figure): CPU time over a window of wall time, proportional set size (PSS), what
each process holds that the kernel cannot drop (private dirty pages and swap), and the
CPU of the application's microphone threads. Used by live_meeting_bench.py.
"""

from __future__ import annotations

import os
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

TICKS = os.sysconf("SC_CLK_TCK")
# Linux keeps 15 bytes of a thread's name: "microphone-capture" and "mic-vad-processing".
MIC_THREADS = ("microphone-capt", "mic-vad-process")


def _stat_fields(path: Path) -> list[str] | None:
    try:
        text = path.read_text()
    except OSError:
        return None
    # The name in parentheses may hold blanks: the fields after it are split.
    return text[text.rindex(")") + 2:].split()


WEB_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")


def comm(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def app_and_web(root: int) -> list[int]:
    """The application and the WebKit processes below it."""
    return [p for p in tree(root) if p == root or comm(p) in WEB_PROCESSES]


def tree(root: int) -> list[int]:
    """The process and every descendant of it."""
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        fields = _stat_fields(entry / "stat")
        if fields is None:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(pids: list[int]) -> float:
    total = 0
    for pid in pids:
        fields = _stat_fields(Path(f"/proc/{pid}/stat"))
        if fields is not None:
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICKS


def thread_cpu_seconds(pid: int, names: tuple[str, ...]) -> float:
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            comm = (task / "comm").read_text().strip()
        except OSError:
            continue
        if comm in names:
            fields = _stat_fields(task / "stat")
            if fields is not None:
                total += int(fields[11]) + int(fields[12])
    return total / TICKS


def cpu_by_thread(pids: list[int], app: int) -> dict[str, float]:
    """CPU seconds per process and thread name ("app/pa-main", "WebKitWebProces 123/…"),
    threads of one name in one process together: where a meeting's CPU goes."""
    out: dict[str, float] = {}
    for pid in pids:
        process = "app" if pid == app else f"{comm(pid)} {pid}"
        try:
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        for task in tasks:
            fields = _stat_fields(task / "stat")
            try:
                name = (task / "comm").read_text().strip()
            except OSError:
                continue
            if fields is not None:
                key = f"{process}/{name}"
                out[key] = out.get(key, 0) + (int(fields[11]) + int(fields[12])) / TICKS
    return out


def rollup_mb_by_process(pids: list[int], fields: tuple[str, ...]) -> dict[int, float]:
    """The sum of `fields` of each process's /proc smaps_rollup, in MB; a process that
    has gone is left out."""
    out: dict[int, float] = {}
    for pid in pids:
        kb = 0
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith(fields):
                    kb += int(line.split()[1])
        except OSError:
            continue
        out[pid] = kb / 1024
    return out


def pss_mb(pids: list[int]) -> float:
    return sum(rollup_mb_by_process(pids, ("Pss:",)).values())


def held_by_process(pids: list[int]) -> dict[int, float]:
    """What each process holds that the kernel cannot drop, in MB: its private dirty
    pages and what it has in swap. Clean pages of its mapped files (its own code, the
    libraries only it maps) are left out: they come and go with the page cache when
    the machine needs memory, and come back when touched."""
    return rollup_mb_by_process(pids, ("Private_Dirty:", "Swap:"))


@dataclass
class CpuWindow:
    seconds: float
    cpu: float  # CPU seconds of the whole tree
    mic: float  # CPU seconds of the microphone threads
    threads: dict[str, float] = field(default_factory=dict)  # cpu_by_thread over the window

    @property
    def percent(self) -> float:
        return 100 * self.cpu / self.seconds


class Looper:
    """Plays a WAV into a sink again and again until stopped."""

    def __init__(self, env: dict, wav: Path, device: str):
        self.env, self.wav, self.device = env, wav, device
        self.proc: subprocess.Popen | None = None
        self.stopped = False

    def poll(self) -> None:
        if self.stopped:
            return
        if self.proc is None or self.proc.poll() is not None:
            self.proc = subprocess.Popen(["paplay", f"--device={self.device}", "--latency-msec=20", str(self.wav)],
                                         env=self.env)

    def stop(self) -> None:
        self.stopped = True
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def run_for(seconds: float, loopers: list[Looper], each=None) -> None:
    """Keeps the players going for `seconds`, calling `each()` about once a second."""
    end = time.monotonic() + seconds
    next_call = time.monotonic()
    while time.monotonic() < end:
        for looper in loopers:
            looper.poll()
        if each is not None and time.monotonic() >= next_call:
            each()
            next_call += 1.0
        time.sleep(0.1)


def slope_per_minute(samples: list[tuple[float, float]]) -> float:
    """The least-squares slope of (seconds, MB) samples, in MB per minute."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_t = sum(t for t, _ in samples) / n
    mean_m = sum(m for _, m in samples) / n
    num = sum((t - mean_t) * (m - mean_m) for t, m in samples)
    den = sum((t - mean_t) ** 2 for t, _ in samples)
    return 60 * num / den if den > 0 else 0.0
