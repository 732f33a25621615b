#!/usr/bin/env python3
"""The real application in a live meeting, on a virtual X display with a private
PulseAudio and the devserver's speech-to-text stand-in: a two-voice espeak-ng
conversation played into the default output gives a live transcript in the assist bar
(also while the bar is hidden for a while), a question typed into the assist chat is
answered by the meeting assistant and saved with the meeting, and every line ends up in
the encrypted database, read back through the app; the devserver's summary is saved on the
card, the summary window opens on the meeting's page with it, a question asked there is
answered and saved on the card, and Ask Me answers across meetings through its agent. Then nothing is lost across a killed app: with
working appends, and with appends failing (the development fault switch) so that the
lines go to the spool and are merged at the next start; at a stop while appends fail the
lines go to the spool, which the summary's first write merges into the card at once. And a
sound server restarted mid-meeting: system audio recovers and what is played after it is
transcribed and stored. Prints one line per check, then "N passed, M failed".

  run.py <brisvale> <brisvale-devserver>

With BV_SHOTS set to a folder, the assist bar is saved there as PNG during the meeting.
"""

from __future__ import annotations

import os
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from app_session import DEFAULT_BINDINGS, Failed, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402
from conversation import make_conversation  # noqa: E402
import meeting_run as mr  # noqa: E402


def lines_before(m: mr.Meeting, seconds: float) -> list[dict]:
    """The lines shown at least `seconds` before the kill."""
    return [line for line in m.shown if line["at"] / 1000 <= m.killed_at - seconds]


def shown_before_kill(m: mr.Meeting) -> list[str]:
    """Each line shown, with how long before the kill it showed: for a failure's report."""
    return [f"{line['tag']}|{line['body']} at -{m.killed_at - line['at'] / 1000:.2f} s" for line in m.shown]


def summary_centred(s: Session) -> list[str]:
    """The summary window was parked far off screen during the meeting; it must not come
    back where the window manager clamped that move (a corner)."""
    frame = wait_for("the summary window shows again", 10, s.summary_frame)
    x, y, width, height = frame
    screen_width, screen_height = s.screen_size()
    off_x = abs(x + width / 2 - screen_width / 2)
    off_y = abs(y + height / 2 - screen_height / 2)
    return [] if off_x <= 40 and off_y <= 60 else [f"at {x},{y} ({width}x{height}) on {screen_width}x{screen_height}"]


def bar_shrinks(s: Session) -> list[str]:
    """The window grew for the transcript; without it, it must be the bar's height again,
    even while the summary window shows at the same moment."""
    try:
        wait_for("the assist bar's window back at the bar's height", 15, lambda: mr.window_height(s) <= 150, 0.2)
    except Failed:
        return [f"{mr.window_height(s)} px high"]
    return []


STAND_IN_TITLE = "Meeting summary (local stand-in)"
STAND_IN_SUMMARY = "This summary comes from the local stand-in back end"


def summary_problems(s: Session, card_id: str) -> list[str]:
    """The devserver's summary, written by the main window once the meeting stopped."""
    def saved():
        card = s.invoke("db_get_conversation_by_id", {"id": card_id})
        return card if card and (card.get("summary") or "").startswith(STAND_IN_SUMMARY) else None
    try:
        card = wait_for("the summary on the card", 20, saved, 0.25)
    except Failed as failure:
        return [str(failure)]
    return [] if card["title"] == STAND_IN_TITLE else [f"title {card['title']!r}"]


def summary_page_problems(s: Session, card_id: str) -> list[str]:
    """The summary window shows the stopped meeting's page with the summary on it."""
    script = ("({path: location.pathname + location.search, "
              "text: document.body.innerText})")
    def shown():
        page = s.eval("summary", script)
        return page if card_id in page["path"] and STAND_IN_SUMMARY in page["text"] else None
    try:
        wait_for("the meeting's summary page", 20, shown, 0.25)
    except Failed:
        page = s.eval("summary", script)
        return [f"at {page['path']}: {page['text'][:200]!r}"]
    return []


STAND_IN_ANSWER = "This answer comes from the local stand-in back end"

# Types `question` into the text box `box` (a CSS selector) of the window and presses
# Enter, as React sees a user's typing.
ASK_SCRIPT = """(() => {
  const box = document.querySelector(%s);
  if (box === null) return false;
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), "value").set.call(box, %s);
  box.dispatchEvent(new Event("input", {bubbles: true}));
  box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true}));
  return true;
})()"""


def ask(s: Session, label: str, box: str, question: str) -> None:
    """Waits a moment for the box (a page may still be loading its meeting), then asks."""
    import json
    import sys
    import time
    started = time.monotonic()
    try:
        wait_for(f"{box} in {label}", 10, lambda: s.eval(label, ASK_SCRIPT % (json.dumps(box), json.dumps(question))), 0.25)
        if time.monotonic() - started > 1:
            print(f"note: {box} in {label} came after {time.monotonic() - started:.1f} s", file=sys.stderr)
    except Failed:
        page = s.eval(label, "({path: location.pathname + location.search, text: document.body.innerText})")
        raise Failed(f"no {box} in {label} at {page['path']}: {page['text'][:300]!r}") from None


def meeting_chat_problems(s: Session, before: set[str]) -> list[str]:
    """A question typed into the assist chat during the meeting is answered by the
    meeting assistant (its worker, through the devserver) and the exchange is saved with
    the meeting."""
    question = "What was said about the segments?"
    s.eval("main", "[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.trim() === 'Chat')?.click()")
    try:
        wait_for("the chat's text box", 10, lambda: s.eval("main", "document.querySelector('textarea') !== null"))
        ask(s, "main", "textarea", question)
        wait_for("the answer in the assist chat", 60,
                 lambda: STAND_IN_ANSWER in s.eval("main", "document.body.innerText") and question in s.eval("main", "document.body.innerText"),
                 0.25)
        card_id = mr.new_card(s, before)["id"]
        saved = wait_for("the exchange saved with the meeting", 20, lambda: (
            lambda m: m if {x["role"] for x in m} >= {"user", "assistant"} else None)(
                s.invoke("db_get_meeting_chat_messages", {"conversationId": card_id}) or []), 0.5)
    except Failed as failure:
        return [str(failure)]
    problems = []
    if not any(m["role"] == "user" and m["content"] == question for m in saved):
        problems.append(f"question not saved: {saved!r}")
    if not any(m["role"] == "assistant" and m["content"].startswith(STAND_IN_ANSWER) for m in saved):
        problems.append(f"answer not saved: {saved!r}")
    return problems


def summary_chat_problems(s: Session, card_id: str) -> list[str]:
    """A question asked from the summary page's composer is answered through the chat
    stream with the meeting as context, and saved on the card."""
    question = "What are the next steps?"
    try:
        ask(s, "summary", ".bv-sp-composer textarea", question)
        wait_for("the answer on the summary page", 30,
                 lambda: "Mode: post_meeting" in s.eval("summary", "document.body.innerText"), 0.25)
        wait_for("the answer saved on the card", 20, lambda: any(
            m["role"] == "assistant" and m["id"].startswith("bv-assistant-") and STAND_IN_ANSWER in m["content"]
            for m in (s.invoke("db_get_conversation_by_id", {"id": card_id}) or {}).get("messages", [])), 0.5)
    except Failed as failure:
        return [str(failure)]
    return []


def ask_me_problems(s: Session, card: dict) -> list[str]:
    """A question asked in the summary window's search box is answered by the meeting
    search agent: the stand-in's model step searches the meetings through the app's own
    retrieval, and the meetings it found are listed as related."""
    try:
        ask(s, "summary", 'input[placeholder^="Search meetings"]', "What did the speaker talk about?")
        panel = wait_for("the Ask Me answer", 60, lambda: (lambda text: text if "It read 1 tool result" in text else None)(
            s.eval("summary", "document.querySelector('.bv-ask')?.innerText ?? ''")), 0.25)
    except Failed as failure:
        return [str(failure)]
    problems = []
    if "related meetings" not in panel.lower():
        problems.append(f"no related meetings: {panel[:300]!r}")
    elif card["title"] not in panel:
        problems.append(f"the meeting {card['title']!r} is not among the related meetings: {panel[:300]!r}")
    s.eval("summary", "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    return problems


def restart(s: Session) -> None:
    s.start_app()
    wait_for("the signed-in app answers reads", 60, lambda: s.invoke("db_get_conversation_summaries", {}) is not None)
    # A shortcut pressed before the new run has registered its keys reaches nobody.
    wait_for("the restarted app registers the shortcuts", 30, s.registered_shortcuts)


def live_meeting(s: Session, c: Checks, wav: Path, spans, shots: Path | None) -> None:
    before = mr.card_ids(s)
    mr.start_meeting(s)
    c.check("the meeting shortcut starts a live meeting in the assist bar", True)
    m = mr.play_conversation(s, wav, spans, hide_between=(0, 2), shots=shots, shot_name="assist-bar")
    c.check(f"the assist bar shows one whole line per utterance ({len(spans)}), also while hidden",
            mr.utterance_problems(m.shown, spans))
    hidden_from, hidden_to = m.hidden
    during = [line for line in m.shown if hidden_from * 1000 < line["at"] < hidden_to * 1000]
    c.check("lines keep coming while the bar is hidden", [] if len(during) >= 2 else [f"{len(during)} while hidden"])
    height = mr.window_height(s)
    c.check("the assist bar's window grows to show the transcript under the bar",
            [] if height >= 460 else [f"{height} px high"])
    if shots is not None:
        s.snapshot("main", shots / "assist-bar-after.png")
    c.check("a question in the assist chat is answered by the meeting assistant and saved with the meeting",
            meeting_chat_problems(s, before))
    if shots is not None:
        s.snapshot("main", shots / "assist-chat.png")
    mr.stop_meeting(s)
    c.check("after the meeting the summary window comes back centred", summary_centred(s))
    c.check("after the meeting the assist bar's window shrinks back to the bar", bar_shrinks(s))
    card = mr.new_card(s, before)
    c.check("after stop the database holds every line in order, timestamps strictly increasing",
            mr.transcript_problems(mr.transcript_of(card), m.shown))
    c.check("after stop the back end's summary and title are saved on the card", summary_problems(s, card["id"]))
    c.check("the summary window opens on the meeting's page and shows its summary", summary_page_problems(s, card["id"]))
    if shots is not None:
        s.snapshot("summary", shots / "summary-page.png")
    c.check("the summary page answers a question about the meeting and saves it on the card",
            summary_chat_problems(s, card["id"]))
    c.check("Ask Me answers across meetings through the search agent and lists the meeting as related",
            ask_me_problems(s, mr.stored_card(s, card["id"])))


def killed_meeting(s: Session, c: Checks, wav: Path, spans) -> None:
    before = mr.card_ids(s)
    mr.start_meeting(s)
    # The back end gives the account of a meeting's audio channel when the next meeting
    # replaces it: that of the live meeting above.
    c.check("the live meeting's audio channel had every batch it delivered acknowledged, none refused",
            mr.channel_problems(s))
    # A line is appended half a second after it shows; the kill leaves it two seconds more,
    # room for a machine under load, and comes well before the next line.
    m = mr.play_conversation(s, wav, spans, kill_after=(3, 2.6))
    if not c.check("the app is killed mid-meeting", m.killed_at is not None):
        return
    restart(s)
    card = mr.new_card(s, before)
    kept = lines_before(m, 2.0)
    stored = mr.transcript_of(card)
    missing = mr.missing_lines(stored, kept)
    c.check(f"after kill -9 and a restart every line shown 2 s before the kill is stored ({len(kept)})",
            [f"missing {missing}; shown {shown_before_kill(m)}; stored {[e['text'] for e in stored]}"] if missing else [])


def spooled_kill(s: Session, c: Checks, wav: Path, spans) -> None:
    before = mr.card_ids(s)
    s.set_append_failure(True)
    mr.start_meeting(s)
    m = mr.play_conversation(s, wav, spans, kill_after=(3, 3.6))
    if not c.check("the app is killed mid-meeting while appends fail", m.killed_at is not None):
        s.set_append_failure(False)
        return
    kept = lines_before(m, 3.0)
    spooled = s.spooled_entries()
    c.check(f"the spool holds every line shown 3 s before the kill ({len(kept)})",
            [f"missing {mr.missing_lines(spooled, kept)}"] if mr.missing_lines(spooled, kept) else [])
    s.set_append_failure(False)
    restart(s)
    card = mr.new_card(s, before)
    missing = mr.missing_lines(mr.transcript_of(card), kept)
    c.check("after a restart the spool merge stores those lines", [f"missing {missing}"] if missing else [])
    c.check("the merged spool file is removed", [] if not s.spool_files() else [sorted(s.spool_files())])


def spooled_stop(s: Session, c: Checks, wav: Path, spans) -> None:
    """A stop while appends fail: the lines go to the spool, and the summary's first write
    opens the database, whose opening merges the spool, so the card holds every line at
    once and no spool file is left."""
    before = mr.card_ids(s)
    s.set_append_failure(True)
    mr.start_meeting(s)
    m = mr.play_conversation(s, wav, spans)
    mr.stop_meeting(s)
    card = mr.new_card(s, before)
    c.check(f"a stop while appends fail keeps every line ({len(m.shown)}): the spool is merged into the card",
            mr.transcript_problems(mr.transcript_of(card), m.shown))
    left = wait_for_no_spool(s)
    c.check("the merged spool file is removed at once", [] if not left else [sorted(left)])
    s.set_append_failure(False)


RECOVERED = "[speaker-recovery] recovered episode="


def server_restart_meeting(s: Session, c: Checks, wav: Path, spans) -> None:
    """The sound server restarts mid-meeting: system-audio capture recovers by itself and
    the conversation played after it is transcribed and stored."""
    before = mr.card_ids(s)
    mr.start_meeting(s)
    mr.play_conversation(s, wav, spans)
    recovered_before = s.log_text().count(RECOVERED)
    restarted_at = time.time()
    s.restart_pulse()
    try:
        wait_for("system audio recovers after the restart", 30,
                 lambda: s.log_text().count(RECOVERED) > recovered_before, 0.1)
        c.check(f"system audio recovers after the sound server restarts ({time.time() - restarted_at:.1f} s)", True)
    except Failed as failure:
        c.check("system audio recovers after the sound server restarts", [str(failure)])
    m = mr.play_conversation(s, wav, spans)
    mr.stop_meeting(s)
    after = [line for line in m.shown if line["at"] / 1000 > restarted_at]
    c.check(f"after the restart the conversation is transcribed again ({len(after)} of {len(spans)} lines)",
            [] if len(after) >= len(spans) else [f"lines after the restart: {[line['body'] for line in after]}"])
    card = mr.new_card(s, before)
    missing = mr.missing_lines(mr.transcript_of(card), after)
    c.check("the lines after the restart are stored with the meeting", [f"missing {missing}"] if missing else [])


def wait_for_no_spool(s: Session) -> dict:
    try:
        wait_for("the spool merged", 10, lambda: not s.spool_files(), 0.25)
    except Failed:
        pass
    return s.spool_files()


def main(argv: list[str]) -> int:
    app, devserver = argv[1], argv[2]
    shots = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
    if shots is not None:
        shots.mkdir(parents=True, exist_ok=True)
    s = Session(app, devserver)
    c = Checks()
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    try:
        s.start_helpers()
        wav, spans = make_conversation(s.scratch / "conversation")
        s.start_app()
        s.sign_in()
        c.check("the app signs in against the devserver", True)
        registered = s.registered_shortcuts()
        c.check("a first start registers the interface's default shortcuts",
                [] if all(registered.get(a) == k for a, k in DEFAULT_BINDINGS.items()) else [registered])
        mr.install_watch(s)
        for scenario in (live_meeting, killed_meeting, spooled_kill, spooled_stop, server_restart_meeting):
            try:
                if scenario is live_meeting:
                    scenario(s, c, wav, spans, shots)
                else:
                    scenario(s, c, wav, spans)
            except Failed as failure:
                c.check(scenario.__name__.replace("_", " "), [str(failure)])
            s.set_append_failure(False)  # a scenario that failed half way leaves it on
            if s.app is None:
                restart(s)
            mr.install_watch(s)
            if mr.read_watch(s)["phase"] != "idle":
                # A restarted app may still be settling; a meeting a failed scenario left
                # running is stopped.
                try:
                    mr.wait_phase(s, {"idle"}, 10)
                except Failed:
                    mr.stop_meeting(s)
    except Failed as failure:
        c.check("the run", [str(failure)])
    except Exception:  # noqa: BLE001 - reported as a failed check with its trace
        c.check("the run", [traceback.format_exc()])
    finally:
        s.close(keep=keep)
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    on_own_display()
    sys.exit(main(sys.argv))
