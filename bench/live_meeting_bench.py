#!/usr/bin/env python3
"""Live meeting latencies of the real application (a development build: the page probe
reads the assist bar), on a virtual X display with a private PulseAudio and the
devserver's speech-to-text stand-in, over a few meetings of a two-voice espeak-ng
conversation played into the default output. Goals:

- capture_requested -> capture_ready <= 800 ms, not counting the wait for the
  microphone's first audio (from the transcription start-up log);
- the first speech-to-text frame on the wire <= 150 ms after the first speech frame
  reaches the page (both seen in the page: the audio-ingest worker's posting time of
  the first batch with speech, and the first WebSocket send of a speech frame);
- end of an utterance (its last speech frame reaching the page) -> its line in the
  assist bar <= the stand-in's turn end (12 frames of 32 ms) + 300 ms, p95. Also shown:
  the same from the player, and the sound's own way from paplay into the page (through
  paplay, the null sink, its monitor and the capture; parec alone hears the sound on the
  monitor about 0.6 s after paplay starts).

Last figures (optimized-dev build, 15-core machine, 3 meetings of 6 utterances): meeting
start 77 ms at most; first speech frame on the wire 62-152 ms after it reached the page;
utterance end in the page -> line p95 507 ms; the sound's way from the player into the
page is bimodal on this rig (a median of about 0.1 s in some runs and 1.7 s in others,
with the same build), which the figures in the page do not include.

Then what a meeting costs (bench/meeting_costs.py reads /proc for the application and the
web processes it started), with the conversation played in a loop:

- idle memory, signed in and the assist bar hidden: PSS <= 200 MB;
- a meeting with two live sources (the conversation on the output, another one into the
  microphone): CPU <= 5 % of one core (stretch 3 %);
- a silent microphone (the null source) adds <= 20 % to the same meeting without one
  (the microphone stopped and started again in turns during the meeting);
- memory growth over a two-hour meeting <= 50 MB, projected from the trend of what the
  app and its web processes hold of their own and the kernel cannot drop (private dirty
  pages and swap; clean pages of mapped files leave and come back with the page cache,
  by tens of MB on a busy machine) in a meeting of BV_BENCH_MEMORY_S seconds (default
  300) after its first minute (each minute's lowest sample: the web processes' heaps rise
  and fall with their collections);
- the echo canceller drops nothing at a start ("aec_engine_input_overrun" lines: 0).

What WebKitGTK costs under these goals with pages that run nothing of ours is measured by
webview_floor_bench (blank pages' PSS, a page's WebSocket frames at the speech-to-text
framing) beside pcm_page_bench (the PCM channel into a page at two live sources). Last
figures on this machine: one blank page 261 MB PSS, two 338 MB; two sockets' frames
2.9 % of a core in the helpers; the channel 1.9 % in the process and 2.3 % in the helpers.

Run it on the optimized build with the development seams (the optimized-dev preset):
tools/bench.sh does.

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

from app_session import BAR_KEYS, Session  # noqa: E402
from conversation import UTTERANCES, make_conversation  # noqa: E402
import meeting_costs as mc  # noqa: E402
import meeting_run as mr  # noqa: E402

TURN_END_MS = 12 * 32
SETTLE_S = 5
COST_WINDOW_S = float(os.environ.get("BV_BENCH_COST_S", "60"))
MEMORY_S = float(os.environ.get("BV_BENCH_MEMORY_S", "300"))
WARM_UP_S = 10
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


def pactl(s: Session, *args: str) -> None:
    if not s.run_quiet(["pactl", *args]):
        raise RuntimeError(f"pactl {' '.join(args)} failed")


def live_microphone(s: Session) -> None:
    """A microphone that hears what is played into the sink "brisvale_micfeed"."""
    pactl(s, "load-module", "module-null-sink", "sink_name=brisvale_micfeed", "rate=48000", "channels=1")
    pactl(s, "load-module", "module-remap-source", "source_name=brisvale_mic_live",
          "master=brisvale_micfeed.monitor", "channels=1")
    pactl(s, "set-default-source", "brisvale_mic_live")


class Costs:
    def __init__(self, s: Session, system_wav: Path, mic_wav: Path):
        self.s, self.system_wav, self.mic_wav = s, system_wav, mic_wav

    def looper(self, wav: Path, device: str) -> mc.Looper:
        return mc.Looper(self.s.env, wav, device)

    def idle_pss(self) -> dict[str, float]:
        """PSS in MB per process: "app", or the process's name and id."""
        self.s.press(BAR_KEYS)  # hides the assist bar
        time.sleep(SETTLE_S)
        app = self.s.app.pid
        value = {("app" if pid == app else f"{mc.comm(pid)} {pid}"): mc.pss_mb([pid])
                 for pid in mc.app_and_web(app)}
        self.s.press(BAR_KEYS)  # and shows it again: a meeting starts from the bar
        time.sleep(1)
        return value

    def meeting(self, loopers: list[mc.Looper], body) -> None:
        mr.start_meeting(self.s)
        try:
            mc.run_for(WARM_UP_S, loopers)
            body(loopers)
        finally:
            for looper in loopers:
                looper.stop()
            mr.stop_meeting(self.s)

    def window(self, loopers: list[mc.Looper], seconds: float) -> mc.CpuWindow:
        app = self.s.app.pid
        pids = mc.app_and_web(app)
        cpu0, mic0, t0 = mc.cpu_seconds(pids), mc.thread_cpu_seconds(app, mc.MIC_THREADS), time.monotonic()
        threads0 = mc.cpu_by_thread(pids, app)
        mc.run_for(seconds, loopers)
        pids = mc.app_and_web(app)
        threads = {k: v - threads0.get(k, 0) for k, v in mc.cpu_by_thread(pids, app).items()}
        return mc.CpuWindow(time.monotonic() - t0, mc.cpu_seconds(pids) - cpu0,
                            mc.thread_cpu_seconds(app, mc.MIC_THREADS) - mic0, threads)

    def two_live_sources(self) -> mc.CpuWindow:
        live_microphone(self.s)
        result = {}
        loopers = [self.looper(self.system_wav, "brisvale_a"), self.looper(self.mic_wav, "brisvale_micfeed")]
        self.meeting(loopers, lambda ls: result.setdefault("w", self.window(ls, COST_WINDOW_S)))
        pactl(self.s, "set-default-source", "brisvale_mic")
        return result["w"]

    def silent_microphone(self) -> tuple[mc.CpuWindow, mc.CpuWindow]:
        """The same meeting with and without its (silent) microphone, in turns, so that
        what the conversation asks of the rest weighs on both alike."""
        result = {"with": mc.CpuWindow(0, 0, 0), "without": mc.CpuWindow(0, 0, 0)}
        turns = 3

        def add(key: str, window: mc.CpuWindow) -> None:
            old = result[key]
            result[key] = mc.CpuWindow(old.seconds + window.seconds, old.cpu + window.cpu, old.mic + window.mic)

        def body(loopers):
            for _ in range(turns):
                add("with", self.window(loopers, COST_WINDOW_S / turns))
                self.s.invoke("stop_mic_capture", {})
                mc.run_for(2, loopers)
                add("without", self.window(loopers, COST_WINDOW_S / turns))
                self.s.invoke("start_mic_capture", {})
                mc.run_for(2, loopers)

        self.meeting([self.looper(self.system_wav, "brisvale_a")], body)
        return result["with"], result["without"]

    def memory(self) -> tuple[list[tuple[float, float]], dict[str, list[tuple[float, float]]]]:
        """Samples (seconds into the meeting, MB) every 10 s of what the app and its web
        processes hold of their own and the kernel cannot drop (PSS would move with the
        sharing of libraries as the meeting's worker comes and goes, USS with the page
        cache), in all and per process (named "app" or by the process's name and id)."""
        samples: list[tuple[float, float]] = []
        per_process: dict[str, list[tuple[float, float]]] = {}
        started = time.monotonic()
        app = self.s.app.pid

        def body(loopers):
            def sample():
                elapsed = time.monotonic() - started
                if not samples or elapsed - samples[-1][0] >= 10:
                    each = mc.held_by_process(mc.app_and_web(app))
                    samples.append((elapsed, sum(each.values())))
                    for pid, mb in each.items():
                        name = "app" if pid == app else f"{mc.comm(pid)} {pid}"
                        per_process.setdefault(name, []).append((elapsed, mb))
            mc.run_for(MEMORY_S, loopers, sample)
            sample()

        self.meeting([self.looper(self.system_wav, "brisvale_a")], body)
        return samples, per_process


def troughs(samples: list[tuple[float, float]], after_s: float = 60, window_s: float = 60) -> list[tuple[float, float]]:
    """The lowest sample of each minute after the first: the web processes' heaps grow
    and shrink with their collections, so the trend is read on the troughs."""
    out: dict[int, tuple[float, float]] = {}
    for t, m in samples:
        if t < after_s:
            continue
        key = int((t - after_s) // window_s)
        if key not in out or m < out[key][1]:
            out[key] = (t, m)
    return [out[k] for k in sorted(out)]


def main(argv: list[str]) -> int:
    app, devserver = argv[1], argv[2]
    meetings = int(argv[3]) if len(argv) > 3 else 3
    s = Session(app, devserver)
    try:
        s.start_helpers()
        wav, spans = make_conversation(s.scratch / "conversation")
        mic_wav, _ = make_conversation(s.scratch / "microphone", UTTERANCES[::-1])
        s.start_app()
        s.sign_in()
        mr.install_watch(s)
        # The first read waits for the database's first open after the sign-in (the key
        # derivation and migrations); then the app is left to settle (retrieval set-up,
        # the hub's reads), as it is long before a user starts a meeting.
        s.invoke("db_get_conversation_summaries", {})
        time.sleep(SETTLE_S)
        costs = Costs(s, wav, mic_wav)
        idle_pss = costs.idle_pss()
        latencies: list[float] = []  # utterance end in the page -> line
        from_player: list[float] = []  # utterance end leaving the player -> line
        audio_path: list[float] = []  # utterance start leaving the player -> in the page
        first_frame: list[float] = []
        capture_to_page: list[float] = []  # the first speech frame: its audio-clock stamp -> in the page
        for _ in range(meetings):
            mr.start_meeting(s)
            m = mr.play_conversation(s, wav, spans)
            mr.stop_meeting(s)
            if m.speech.get("arrivedAt") and m.speech.get("sentAt"):
                first_frame.append(m.speech["sentAt"] - m.speech["arrivedAt"])
            if m.speech.get("arrivedAt") and m.speech.get("capturedAt"):
                capture_to_page.append(m.speech["arrivedAt"] - m.speech["capturedAt"])
            if len(m.runs) != len(spans) or len(m.shown) != len(spans):
                print(f"skipped a meeting: {len(m.runs)} speech runs, {len(m.shown)} lines for {len(spans)} utterances")
                continue
            for line, run, (start, end) in zip(m.shown, m.runs, spans):
                latencies.append(line["at"] - run[1])
                from_player.append(line["at"] - (m.played_at + end) * 1000)
                audio_path.append(run[0] - (m.played_at + start) * 1000)
        starts = startup_stages(s.log_text())
        live = costs.two_live_sources()
        silent, without = costs.silent_microphone()
        memory, memory_per_process = costs.memory()
        overruns = s.log_text().count("aec_engine_input_overrun")
    finally:
        s.close()

    ready, mic_wait = [], []
    for st in starts:
        if "capture_ready" not in st:
            continue
        waited = 0
        if "microphone_pcm_ready" in st and "system_audio_ready" in st:
            waited = st["microphone_pcm_ready"][0] - st["system_audio_ready"][0]
        ready.append(st["capture_ready"][0] - waited)
        mic_wait.append(waited)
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
    for st in starts:
        print("  start: " + " ".join(f"{k}={v[0]}" for k, v in st.items() if k != "first_stt_job_dispatched"))
    goal("first speech frame in the page -> first frame on the wire (max)", first_frame, 150)
    goal("utterance end in the page -> its line in the assist bar (p95)", latencies, TURN_END_MS + 300, p95)
    if from_player:
        print(f"  (from the player: p95 {p95(from_player):.0f} ms; the sound's way from paplay through the "
              f"null sink's monitor into the page: median {sorted(audio_path)[len(audio_path) // 2]:.0f} ms, "
              f"the first speech frame's audio-clock capture stamp to the page: {[round(v) for v in capture_to_page]} ms)")

    def costs_goal(name: str, value: float, limit: float, unit: str, note: str = "") -> None:
        nonlocal ok
        passed = value <= limit
        ok = ok and passed
        print(f"{name}: {value:.1f} {unit} (limit {limit:g}){note}  {'ok' if passed else 'FAIL'}")

    costs_goal("idle memory, signed in, bar hidden (PSS of the app and its web processes)",
               sum(idle_pss.values()), 200, "MB",
               " (" + ", ".join(f"{name} {mb:.0f}" for name, mb in sorted(idle_pss.items())) + ")")
    costs_goal("a meeting with two live sources (CPU of the app and its web processes)", live.percent, 5,
               "% of a core", f"; stretch 3 %; microphone threads {100 * live.mic / live.seconds:.1f} %")
    busiest = sorted(live.threads.items(), key=lambda item: -item[1])[:10]
    print("  busiest threads: " + ", ".join(f"{name} {100 * cpu / live.seconds:.1f} %" for name, cpu in busiest))
    added = 100 * (silent.percent - without.percent) / without.percent if without.percent > 0 else 0.0
    costs_goal("what a silent microphone adds to a meeting without one", added, 20, "%",
               f" ({silent.percent:.2f} % of a core with it, {without.percent:.2f} % without; its threads "
               f"{100 * silent.mic / silent.seconds:.2f} %)")
    lows = troughs(memory)
    growth = mc.slope_per_minute(lows) * 120
    costs_goal(f"memory growth over a two-hour meeting (the trend of a {MEMORY_S / 60:.0f}-minute one)", growth, 50,
               "MB", f" (held each minute's low {[round(m) for _, m in lows]} MB)")
    for name, process_samples in sorted(memory_per_process.items()):
        process_lows = troughs(process_samples)
        print(f"  {name}: {mc.slope_per_minute(process_lows):+.2f} MB/min "
              f"(held each minute's low {[round(m) for _, m in process_lows]} MB)")
    costs_goal("echo canceller inputs dropped at the meetings' starts (overrun lines)", overruns, 0, "lines")
    return 0 if ok else 1


if __name__ == "__main__":
    if os.environ.get("BV_OWN_DISPLAY") != "1":
        # A display (and D-Bus session) of its own: the global shortcuts and the windows
        # are nobody else's.
        os.environ["BV_OWN_DISPLAY"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
                               "dbus-run-session", "--", sys.executable, *sys.argv])
    sys.exit(main(sys.argv))
