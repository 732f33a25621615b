#!/usr/bin/env python3
"""Nothing the user saw is lost, in the real application on a virtual X display with a
private PulseAudio and the devserver's speech-to-text stand-in (the live meeting run's
helpers, tests/e2e/live_meeting_app):

 - kills: a two-voice conversation plays into a live meeting and the app is killed with
   SIGKILL a chosen time (0.1, 0.25, 0.5 and 1 s) after a final line showed in the assist
   bar; after a restart every line the bar showed before the kill is on the meeting's
   card (saved by the card's batches or merged from the spool at the restart);
 - stops: a meeting is stopped with the meeting shortcut or with the bar's Stop button,
   and the meeting's last line is in the retrieval index (rag_entries) once the stop has
   ended.

Prints one line per run, a table of the kills (runs, lines shown, lines lost, per delay)
and of the stops, then "N passed, M failed".

  run.py <brisvale> <brisvale-devserver> [--kills N] [--stops N]

--kills: runs per delay (default 1); --stops: runs per way of stopping (default 1).
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import os
import sys
import time
import traceback
from pathlib import Path

LIVE = Path(__file__).resolve().parents[1] / "live_meeting_app"
sys.path.insert(0, str(LIVE))

from app_session import Failed, MEETING_KEYS, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402
from conversation import UTTERANCES, make_conversation  # noqa: E402
import meeting_run as mr  # noqa: E402


def _live_run():
    spec = importlib.util.spec_from_file_location("live_meeting_run", LIVE / "run.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


live = _live_run()

KILL_DELAYS_S = (0.1, 0.25, 0.5, 1.0)
# The first three utterances: two lines to kill after, one that may still come.
KILL_UTTERANCES = UTTERANCES[:3]
# Two utterances, the last one a short line of its own.
STOP_UTTERANCES = [UTTERANCES[0], UTTERANCES[5]]


def sql_text(value: str) -> str:
    return "'" + value.replace("'", "''") + "'"


def stored_since(s: Session, before: set[str]) -> list[dict]:
    """The transcript of the one card stored since `before`; none when no card came (the
    spool merge of a start may still be on its way, so it is waited for)."""
    try:
        ids = wait_for("a new card in the database", 20, lambda: mr.card_ids(s) - before, 0.25)
    except Failed:
        return []
    if len(ids) != 1:
        raise Failed(f"expected one new card, found {sorted(ids)}")
    return mr.transcript_of(mr.stored_card(s, ids.pop()))


def killed_run(s: Session, c: Checks, wav: Path, spans, delay: float, after_line: int) -> dict:
    """One meeting killed `delay` s after line `after_line` showed; the shown, kept and
    lost lines."""
    before = mr.card_ids(s)
    start_with_shortcut(s)
    m = mr.play_conversation(s, wav, spans, kill_after=(after_line, delay))
    if m.killed_at is None:
        raise Failed(f"line {after_line} never showed: {[line['body'] for line in m.shown]}")
    shown = live.lines_before(m, 0.0)
    live.restart(s)
    mr.install_watch(s)
    stored = stored_since(s, before)
    missing = mr.missing_lines(stored, shown)
    c.check(f"kill {delay:.2f} s after line {after_line}: every line shown before the kill is stored "
            f"({len(shown)})",
            [f"missing {missing}; shown {live.shown_before_kill(m)}; stored {[e['text'] for e in stored]}"]
            if missing else [])
    return {"shown": len(shown), "lost": len(missing)}


def rag_texts(s: Session, meeting_id: str) -> list[str]:
    rows = s.invoke("db_readonly_select",
                    {"sql": f"SELECT text FROM rag_entries WHERE meeting_id = {sql_text(meeting_id)}"})
    return [row[0] if isinstance(row, list) else row.get("text", "") for row in rows.get("rows", [])]


def start_with_shortcut(s: Session) -> None:
    """The meeting started with the shortcut, pressed a second time when the bar is still
    idle after 20 s. On a loaded machine the first start after a kill's restart has been
    seen not to happen; this run is about what a kill or a stop keeps, so the missed start
    is told (the shortcut's own runs check that it starts a meeting) and the run goes on."""
    s.eval("main", "window.__bvLiveWatch.reset()")
    s.press(MEETING_KEYS)
    try:
        mr.wait_phase(s, {"live"}, 20)
        return
    except Failed as failure:
        print(f"note the meeting shortcut was not acted on, pressed again: {failure}", flush=True)
    s.press(MEETING_KEYS)
    mr.wait_phase(s, {"live"}, 40)


def stopped_run(s: Session, c: Checks, wav: Path, spans, how: str) -> bool:
    """One meeting stopped with the shortcut or the bar; whether its last line reached
    the retrieval index."""
    before = mr.card_ids(s)
    start_with_shortcut(s)
    m = mr.play_conversation(s, wav, spans)
    if not m.shown:
        raise Failed("no line showed")
    if how == "shortcut":
        s.press(MEETING_KEYS)
    else:
        clicked = s.eval("main", "(() => { const b = document.querySelector('.bv-meeting__button--stop');"
                                 " if (b === null) return false; b.click(); return true; })()")
        if not clicked:
            raise Failed("no Stop button in the bar")
    mr.wait_phase(s, {"idle"}, 40)
    card = mr.new_card(s, before)
    meeting_id = card.get("meetingId") or ""
    last = m.shown[-1]["body"]
    try:
        wait_for("the last line in rag_entries", 20,
                 lambda: any(last in text for text in rag_texts(s, meeting_id)), 0.25)
        ok = True
    except Failed:
        ok = False
    c.check(f"stopped from the {how}: the meeting's last line is in rag_entries",
            [] if ok else [f"{last!r} not in {rag_texts(s, meeting_id)} (meeting {meeting_id!r})"])
    return ok


def table(title: str, header: list[str], rows: list[list[str]]) -> None:
    print(title)
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    for row in [header, *rows]:
        print("  " + "  ".join(str(x).rjust(w) for x, w in zip(row, widths)))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("devserver")
    parser.add_argument("--kills", type=int, default=1)
    parser.add_argument("--stops", type=int, default=1)
    args = parser.parse_args(argv[1:])
    s = Session(args.app, args.devserver)
    c = Checks()
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    kills: dict[float, list[dict]] = {d: [] for d in KILL_DELAYS_S}
    stops: dict[str, list[bool]] = {"shortcut": [], "bar": []}
    try:
        s.start_helpers()
        kill_wav, kill_spans = make_conversation(s.scratch / "kill", KILL_UTTERANCES)
        stop_wav, stop_spans = make_conversation(s.scratch / "stop", STOP_UTTERANCES)
        s.start_app()
        s.sign_in()
        mr.install_watch(s)
        runs = [(d, i) for i in range(args.kills) for d in KILL_DELAYS_S]
        for n, (delay, i) in enumerate(runs):
            try:
                kills[delay].append(killed_run(s, c, kill_wav, kill_spans, delay, 1 + (i + n) % 2))
            except Failed as failure:
                c.check(f"kill {delay:.2f} s", [str(failure)])
                if s.app is None:
                    live.restart(s)
                    mr.install_watch(s)
        for i in range(args.stops):
            for how in ("shortcut", "bar"):
                try:
                    stops[how].append(stopped_run(s, c, stop_wav, stop_spans, how))
                except Failed as failure:
                    c.check(f"stop from the {how}", [str(failure)])
                    stops[how].append(False)
                    if s.app is None:
                        live.restart(s)
                    mr.install_watch(s)
                    if mr.read_watch(s)["phase"] != "idle":
                        mr.stop_meeting(s)
    except Failed as failure:
        c.check("the run", [str(failure)])
    except Exception:  # noqa: BLE001 - reported as a failed check with its trace
        c.check("the run", [traceback.format_exc()])
    finally:
        s.close(keep=keep)
    table("kill -9 after a final line showed:", ["delay s", "runs", "lines shown", "lost"],
          [[f"{d:.2f}", str(len(r)), str(sum(x["shown"] for x in r)), str(sum(x["lost"] for x in r))]
           for d, r in kills.items()])
    table("stops, the last line in rag_entries:", ["stopped from", "runs", "in the index"],
          [[how, str(len(r)), str(sum(r))] for how, r in stops.items()])
    print(json.dumps({"kills": {str(d): r for d, r in kills.items()}, "stops": stops}))
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    on_own_display()
    sys.exit(main(sys.argv))
