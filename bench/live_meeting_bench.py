#!/usr/bin/env python3
"""Live meeting latencies of the real application (a development build: the page probe
reads the assist bar), on a virtual X display with a private PulseAudio and the
devserver's speech-to-text stand-in, over a few meetings of a two-voice espeak-ng
conversation played into the default output. Goals:

- capture_requested -> capture_ready <= 800 ms, not counting the wait for the
  microphone's first audio (from the transcription start-up log);
- the first speech-to-text frame on the wire <= 150 ms after the first speech frame
  reaches the page (the age of the first audio sent, logged by the first dispatch);
- end of an utterance (its last audible sample leaving the player) -> its line in the
  assist bar <= the stand-in's turn end (12 frames of 32 ms) + 300 ms, p95.

  live_meeting_bench.py <brisvale> <brisvale-devserver> [meetings]
"""

from __future__ import annotations

import math
import os
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "live_meeting_app"))

from app_session import Session  # noqa: E402
from conversation import make_conversation  # noqa: E402
import meeting_run as mr  # noqa: E402

TURN_END_MS = 12 * 32
STARTUP = re.compile(r"\[transcription-startup\] stage=(\w+) elapsed_ms=(\d+) source=(\w+) audio_age_ms=(\d+)")


def p95(values: list[float]) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, math.ceil(0.95 * len(ordered)) - 1)]


def startup_stages(log: str) -> list[dict[str, tuple[int, int]]]:
    """Per meeting start, stage -> (elapsed ms, audio age ms)."""
    starts: list[dict[str, tuple[int, int]]] = []
    for stage, elapsed, _source, age in STARTUP.findall(log):
        if stage == "capture_requested":
            starts.append({})
        if starts and stage not in starts[-1]:
            starts[-1][stage] = (int(elapsed), int(age))
    return starts


def main(argv: list[str]) -> int:
    app, devserver = argv[1], argv[2]
    meetings = int(argv[3]) if len(argv) > 3 else 3
    s = Session(app, devserver)
    try:
        s.start_helpers()
        wav, spans = make_conversation(s.scratch / "conversation")
        s.start_app()
        s.sign_in()
        mr.install_watch(s)
        latencies: list[float] = []
        for _ in range(meetings):
            mr.start_meeting(s)
            m = mr.play_conversation(s, wav, spans)
            mr.stop_meeting(s)
            for line, (_start, end) in zip(m.shown, spans):
                latencies.append(line["at"] - (m.played_at + end) * 1000)
        starts = startup_stages(s.log_text())
    finally:
        s.close()

    ready, mic_wait, first_frame = [], [], []
    for st in starts:
        if "capture_ready" not in st:
            continue
        waited = 0
        if "microphone_pcm_ready" in st and "system_audio_ready" in st:
            waited = st["microphone_pcm_ready"][0] - st["system_audio_ready"][0]
        ready.append(st["capture_ready"][0] - waited)
        mic_wait.append(waited)
        if "first_stt_job_dispatched" in st:
            first_frame.append(st["first_stt_job_dispatched"][1])
    ok = True

    def goal(name: str, values: list[float], limit: float, stat=max) -> None:
        nonlocal ok
        if not values:
            print(f"{name}: no samples  FAIL")
            ok = False
            return
        value = stat(values)
        passed = value <= limit
        ok = ok and passed
        print(f"{name}: {value:.0f} ms (limit {limit:.0f}; samples {[round(v) for v in values]})"
              f"  {'ok' if passed else 'FAIL'}")

    goal("capture_requested -> capture_ready, without the first-audio wait (max)", ready, 800)
    print(f"  (the microphone's first-audio wait: {mic_wait} ms)")
    goal("first speech frame in the page -> first frame on the wire (max)", first_frame, 150)
    goal("utterance end -> line in the assist bar (p95)", latencies, TURN_END_MS + 300, p95)
    return 0 if ok else 1


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
                               "dbus-run-session", "--", sys.executable, *sys.argv])
    sys.exit(main(sys.argv))
