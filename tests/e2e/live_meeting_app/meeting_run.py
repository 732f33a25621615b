"""One live meeting of the real application: started with the meeting shortcut, a
conversation played into the default output while the assist bar's page is watched, then
stopped (or the app killed). Also the reads of the stored card through the app and the
checks that the stored transcript matches what the bar showed.
"""

from __future__ import annotations

import re
import time
from dataclasses import dataclass, field
from pathlib import Path

from app_session import BAR_KEYS, MEETING_KEYS, Failed, Session, wait_for

# The probe evaluates an expression: the script without its closing semicolon.
WATCH_JS = (Path(__file__).resolve().parent / "bar_watch.js").read_text().strip().rstrip(";")
# The stand-in's own line for a segment: "... segment <n>, <s> seconds of speech.".
SEGMENT = re.compile(r"segment (\d+)")
SECONDS = re.compile(r"([0-9.]+) seconds of speech")
# After the last utterance ends, its line is waited for this long at most.
LAST_LINE_S = 3.0


@dataclass
class Meeting:
    played_at: float = 0.0  # wall clock (s) at which paplay was started
    shown: list[dict] = field(default_factory=list)  # {tag, body, at (Unix ms)}
    sends: list[dict] = field(default_factory=list)
    speech: dict = field(default_factory=dict)  # {arrivedAt, sentAt} of the first speech frame
    runs: list[list[float]] = field(default_factory=list)  # speech runs as they reached the page
    hidden: tuple[float, float] | None = None  # wall clock (s) of hiding and showing the bar
    killed_at: float | None = None
    card_id: str | None = None


def window_height(s: Session) -> int:
    """The assist bar window's height as its page sees it (CSS pixels)."""
    return int(s.eval("main", "window.innerHeight"))


def install_watch(s: Session) -> None:
    wait_for("the assist bar's page answers", 30, lambda: s.eval("main", "document.readyState") == "complete")
    s.eval("main", WATCH_JS)


def read_watch(s: Session) -> dict:
    return s.eval("main", "window.__bvLiveWatch.read()")


def wait_phase(s: Session, phases: set[str], limit_s: float) -> dict:
    try:
        return wait_for(f"the assist bar reaches {sorted(phases)}", limit_s,
                        lambda: (lambda r: r if r["phase"] in phases else None)(read_watch(s)), 0.05)
    except Failed as failure:
        # What the bar showed instead, for the report.
        try:
            shown = s.eval("main", "({phase: document.querySelector('.bv-meeting')?.dataset.phase ?? null, "
                                   "watch: window.__bvLiveWatch !== undefined, "
                                   "text: document.body.innerText.slice(0, 200)})")
        except Exception as error:  # noqa: BLE001 - the page may not answer either
            shown = f"the page did not answer: {error}"
        raise Failed(f"{failure} (the bar: {shown})") from None


def card_ids(s: Session) -> set[str]:
    return {c["id"] for c in s.invoke("db_get_conversation_summaries", {})}


def start_meeting(s: Session) -> None:
    s.eval("main", "window.__bvLiveWatch.reset()")
    s.press(MEETING_KEYS)
    wait_phase(s, {"live"}, 40)


def stop_meeting(s: Session) -> None:
    s.press(MEETING_KEYS)
    wait_phase(s, {"idle"}, 40)


def play_conversation(s: Session, wav: Path, spans, *, hide_between=None, kill_after=None,
                      shots: Path | None = None, shot_name: str = "") -> Meeting:
    """Plays the conversation and watches the bar until every utterance has its line (or
    the kill). hide_between=(i, j): the bar is hidden at the end of utterance i and shown
    again after utterance j. kill_after=(n, seconds): kill -9 that long after the n-th
    line showed."""
    m = Meeting()
    player = s.play(wav)
    m.played_at = time.time()
    deadline = m.played_at + spans[-1][1] + 12
    hide_at = show_at = None
    if hide_between is not None:
        hide_at = m.played_at + spans[hide_between[0]][1] + 0.2
        # The sound takes up to two seconds from the player into the page here.
        show_at = m.played_at + spans[hide_between[1]][1] + 3.0
    hidden_at = None
    shot_taken = False
    try:
        while time.time() < deadline:
            now = time.time()
            if hide_at is not None and hidden_at is None and now >= hide_at:
                s.press(BAR_KEYS)
                hidden_at = time.time()
            if show_at is not None and hidden_at is not None and m.hidden is None and now >= show_at:
                s.press(BAR_KEYS)
                m.hidden = (hidden_at, time.time())
            r = read_watch(s)
            m.shown, m.sends, m.speech, m.runs = r["shown"], r["sends"], r["speech"], r["runs"]
            if shots is not None and not shot_taken and len(m.shown) >= 3 and (m.hidden is not None or hide_at is None):
                s.snapshot("main", shots / f"{shot_name}-live.png")
                shot_taken = True
            if kill_after is not None and len(m.shown) >= kill_after[0]:
                kill_at = m.shown[kill_after[0] - 1]["at"] / 1000 + kill_after[1]
                if time.time() >= kill_at:
                    # One last look right before the kill, so every line shown is known.
                    m.shown = read_watch(s)["shown"]
                    m.killed_at = time.time()
                    s.kill_app()
                    break
            # Done when the player has ended, every utterance has had its turn end and the
            # bar is shown again (a split utterance would show more lines meanwhile).
            if (player.poll() is not None and len(m.shown) >= len(spans)
                    and time.time() > m.played_at + spans[-1][1] + LAST_LINE_S
                    and (show_at is None or m.hidden is not None)):
                break
            time.sleep(0.05)
    finally:
        if player.poll() is None:
            player.terminate()
        player.wait()
    if m.hidden is None and hidden_at is not None:
        s.press(BAR_KEYS)
        m.hidden = (hidden_at, time.time())
    return m


def utterance_problems(shown: list[dict], spans) -> list[str]:
    """Whether each line is one whole utterance: the stand-in reports how much speech its
    turn held, which matches the utterance's audible length when every frame of it went
    out in time; a turn cut short (frames late or lost) says less and the rest of the
    utterance comes as a line of its own."""
    heard = [float(m.group(1)) if (m := SECONDS.search(line["body"])) else -1.0 for line in shown]
    lengths = [round(end - start, 1) for start, end in spans]
    if len(heard) != len(lengths) or any(abs(h - n) > max(0.4, 0.15 * n) for h, n in zip(heard, lengths)):
        return [f"speech per line {heard} s, utterances {lengths} s"]
    return []


TRANSPORT_END = re.compile(r"\[audio-transport-health\] event=unregister (.*)")


def channel_problems(s: Session) -> list[str]:
    """The audio channel's account of the last meeting that used one (the back end logs it
    when the channel is unregistered, at the next start): every batch delivered to the
    page was acknowledged up to the last frame, none refused, none left in flight."""
    def last_meeting():
        ends = [dict(kv.split("=", 1) for kv in m.group(1).split()) for m in TRANSPORT_END.finditer(s.log_text())]
        ends = [e for e in ends if int(e.get("delivered_batches", "0")) > 0]
        return ends[-1] if ends else None

    end = wait_for("the meeting's channel account in the log", 10, last_meeting)
    problems = []
    if end["acked_batches"] != end["delivered_batches"]:
        problems.append(f"{end['acked_batches']} of {end['delivered_batches']} batches acknowledged")
    if end["last_acked_sequence"] != end["delivered_frames"]:
        problems.append(f"acknowledged up to frame {end['last_acked_sequence']} of {end['delivered_frames']}")
    for key in ("refused_frames", "in_flight_batches"):
        if end[key] != "0":
            problems.append(f"{key}={end[key]}")
    return problems


def stored_card(s: Session, card_id: str) -> dict:
    card = s.invoke("db_get_conversation_by_id", {"id": card_id})
    if card is None:
        raise Failed(f"card {card_id} is not in the database")
    return card


def new_card(s: Session, before: set[str], limit_s: float = 20) -> dict:
    """The one card stored since `before`; the spool merge of a start may still be on its
    way, so it is waited for."""
    try:
        ids = wait_for("a new card in the database", limit_s, lambda: card_ids(s) - before, 0.25)
    except Failed:
        ids = set()
    if len(ids) != 1:
        raise Failed(f"expected one new card, found {sorted(ids)}")
    return stored_card(s, ids.pop())


def transcript_of(card: dict) -> list[dict]:
    return [e for e in (card.get("transcript") or []) if not e.get("isResumeDivider")]


def stored_matches(entry: dict, line: dict) -> bool:
    """A stored entry is the shown line: its text ends with the shown body (the prefix the
    bar shows as a tag is part of the stored text)."""
    return entry["text"].endswith(line["body"]) and (line["tag"] == "" or line["tag"] in entry["text"])


def transcript_problems(entries: list[dict], shown: list[dict]) -> list[str]:
    """What is wrong with a stored transcript that should hold exactly `shown`, in order."""
    problems = []
    if len(entries) != len(shown):
        problems.append(f"{len(entries)} stored lines for {len(shown)} shown")
    for i, (entry, line) in enumerate(zip(entries, shown)):
        if not stored_matches(entry, line):
            problems.append(f"line {i + 1}: stored {entry['text']!r}, shown {line['body']!r}")
    stamps = [e["timestamp"] for e in entries]
    if any(b <= a for a, b in zip(stamps, stamps[1:])):
        problems.append(f"timestamps not strictly increasing: {stamps}")
    segments = [int(m.group(1)) for m in (SEGMENT.search(e["text"]) for e in entries) if m]
    if segments != sorted(segments) or len(set(segments)) != len(segments):
        problems.append(f"segments out of order: {segments}")
    return problems


def missing_lines(entries: list[dict], lines: list[dict]) -> list[str]:
    return [line["body"] for line in lines if not any(stored_matches(e, line) for e in entries)]
