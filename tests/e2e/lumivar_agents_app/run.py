#!/usr/bin/env python3
"""The Lumivar agent tabs in the real application, on a virtual X display with a private
PulseAudio and the devserver's speech-to-text stand-in, and a stand-in Claude Code
(claude_stand_in.py) installed as "claude" ahead of everything else on the PATH.

As a user: signs in; opens the assist panel's Lumivar tab on its Terminal section (real
clicks); finds Claude Code installed but signed out on the setup screen and signs in
through it (the program's own sign-in runs in a sign-in tab); the agent tab then starts
the program with its safety settings and instruction file; the agent chooser reads
Connected. In a live meeting (an espeak-ng conversation played into the default output)
"Send" types the transcript into a new agent tab of the meeting as one bracketed paste
and writes the meeting folder's transcript.md; the transcript rail marks what was sent;
the terminal keeps its text when the rail is toggled. Stopping the meeting asks that
tab's agent to exit and closes the tab, while the tab opened before the meeting stays.
Then a Claude Code chat saved in a folder that a mode has connected is attached to that
folder in the hub's modes manager, switched to the original chat and removed again.
Prints one line per check, then "N passed, M failed".

  run.py <brisvale> <brisvale-devserver>

With BV_SHOTS set to a folder, the screens are saved there as PNG: the setup screen, the
sign-in choices, the agent tab, the agent chooser, the transcript rail before and after
the send. With BV_KEEP_LOGS set to a folder, the logs are kept there.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "live_meeting_app"))

from app_session import Failed, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402
from conversation import make_conversation  # noqa: E402
import meeting_run as mr  # noqa: E402

# Short, so that the whole run stays short: two turns, two transcript lines.
UTTERANCES = [
    ("en-us", "Good morning shall we look at the release plan for this week."),
    ("en-gb", "Yes the build is green and we ship on Thursday."),
]
PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"


class Stop(Exception):
    """A failed check (already reported) the rest of the run cannot go on without."""


# ---- the stand-in agent ----------------------------------------------------------------


class StandIn:
    """Claude Code as npm installs it: a launcher named "claude" that runs the package's
    script, so that a running agent is found by its package path as the real one is."""

    def __init__(self, s: Session):
        package = s.scratch / "npm" / "lib" / "node_modules" / "@anthropic-ai" / "claude-code"
        package.mkdir(parents=True)
        shutil.copy(HERE / "claude_stand_in.py", package / "cli.py")
        self.records = package / "claude-records"
        launcher = s.scratch / "bin" / "claude"
        launcher.write_text(f'#!/bin/sh\nexec "{sys.executable}" "{package / "cli.py"}" "$@"\n')
        launcher.chmod(0o755)
        # The login shell's profile resets PATH: the user's own profile puts the private
        # folder first again, so no other "claude" on the machine is ever found before it.
        home = Path(s.env["HOME"])
        (home / ".bash_profile").write_text(f'export PATH="{s.scratch / "bin"}:$PATH"\n')
        for key in ("ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "OPENAI_API_KEY", "CODEX_API_KEY",
                    "GEMINI_API_KEY", "CLAUDE_CONFIG_DIR", "CODEX_HOME"):
            s.env.pop(key, None)
        s.env["SHELL"] = "/bin/bash"
        # As when the app is started from inside a Claude Code session: the agents in its
        # tabs must not think they run nested in one.
        s.env.update(CLAUDECODE="1", CLAUDE_CODE_ENTRYPOINT="cli")

    def runs(self, kind: str) -> list[dict]:
        """The recorded runs of one kind ("login", "agent", "headless"), oldest first."""
        if not self.records.is_dir():
            return []
        found = [json.loads(p.read_text()) for p in self.records.glob("*.json")]
        return sorted((r for r in found if r["kind"] == kind), key=lambda r: r["at"])

    def received(self, pid: int) -> bytes:
        path = self.records / f"{pid}.in"
        return path.read_bytes() if path.exists() else b""


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A process that ended but was not yet reaped by its shell counts as ended.
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[-1][0] != "Z"
    except OSError:
        return False


# ---- the assist bar's window ------------------------------------------------------------

# The centre [x, y] in page pixels of the first visible element matching the selector
# whose text or label is the given text (any, given null); null when there is none.
FIND_JS = """(() => {
  const wanted = %s;
  const el = [...document.querySelectorAll(%s)].find((e) => e.offsetParent !== null &&
    (wanted === null || e.textContent.trim() === wanted || e.getAttribute('aria-label') === wanted));
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
})()"""

BUTTONS = "button, a, [role=tab], [role=menuitem], [role=menuitemradio]"


def main_window(s: Session) -> str:
    """The assist bar's X window: the visible one of the app's title with its page's size."""
    def find() -> str | None:
        size = s.eval("main", "[innerWidth, innerHeight]")
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^BrisVale$"], env=s.env,
                                     capture_output=True, text=True).stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=s.env, capture_output=True,
                                      text=True).stdout
            if f"Geometry: {size[0]}x{size[1]}" in geometry:
                return window
        return None
    return wait_for("the assist bar's window on screen", 10, find)


def click(s: Session, text: str | None, selector: str = BUTTONS, limit_s: float = 10) -> None:
    """A real click on the element in the assist bar's window. The pointer moves there
    first, as a hand would: the window lets clicks through until it has seen the pointer
    over one of its controls."""
    where = wait_for(f"{text or selector} in the assist bar", limit_s,
                     lambda: s.eval("main", FIND_JS % (json.dumps(text), json.dumps(selector))))
    window = main_window(s)
    subprocess.run(["xdotool", "mousemove", "--window", window, str(where[0]), str(where[1])], env=s.env, check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", "1"], env=s.env, check=True)


def click_until(s: Session, text: str, selector: str, what: str, shown_js: str, wait_s: float,
                limit_s: float = 10) -> None:
    """Clicks the element and gives the click again, up to three times in all, while
    `shown_js` is not yet truthy `wait_s` later: on a loaded machine a click can fall
    through the window before it has seen the pointer over its controls."""
    for attempt in range(3):
        click(s, text, selector, limit_s)
        try:
            wait_for(what, wait_s, lambda: s.eval("main", shown_js), 0.2)
            return
        except Failed:
            if attempt == 2:
                raise


def panel_text(s: Session) -> str:
    return s.eval("main", "document.querySelector('.bv-assist')?.innerText ?? ''")


def strip_tabs(s: Session) -> list[dict]:
    """The terminal tabs in the strip: title, selected, and the running agent's name (the
    mark's title, which the assist bar moves to data-original-title to keep the browser's own
    tooltips away)."""
    return s.eval("main", """[...document.querySelectorAll('[aria-label="Terminal tabs"] [role=tab]')].map((t) => {
      const dot = t.querySelector('.bv-tabbed__dot');
      return { title: t.textContent.trim(), selected: t.getAttribute('aria-selected') === 'true',
               agent: dot?.getAttribute('title') ?? dot?.getAttribute('data-original-title') ?? null };
    })""")


def listed_tabs(s: Session) -> list[dict]:
    return s.invoke("lumivar_term_list", {})


class Shots:
    def __init__(self, s: Session):
        self.s = s
        self.folder = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
        if self.folder is not None:
            self.folder.mkdir(parents=True, exist_ok=True)
        self.own = s.scratch / "shots"
        self.own.mkdir()

    def take(self, name: str) -> Path:
        out = self.own / f"{name}.png"
        self.s.snapshot("main", out)
        if self.folder is not None:
            shutil.copy(out, self.folder / out.name)
        return out


def terminal_box(s: Session) -> list[int]:
    """The visible terminal's text area in page pixels: x, y, width, height."""
    return s.eval("main", """(() => { const r = document.querySelector('.bv-term__view:not([hidden]) .xterm-screen')
      .getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.floor); })()""")


def terminal_ink(shot: Path, box: list[int]) -> int:
    """How many pixels of the terminal's area in a snapshot are text: light grey to white
    (the lime cursor and the dark background are not)."""
    x, y, width, height = box
    dump = subprocess.run(["convert", str(shot), "-crop", f"{width - 4}x{height - 4}+{x + 2}+{y + 2}", "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return sum(1 for i in range(0, len(dump) - 2, 3) if min(dump[i], dump[i + 1], dump[i + 2]) >= 120)


def shows_text(s: Session, shots: Shots, name: str) -> list[str]:
    """Whether the visible terminal shows text on screen, from a snapshot of the window."""
    box = terminal_box(s)
    ink = terminal_ink(shots.take(name), box)
    return [] if ink > 50 else [f"{ink} text pixels in {box} of {name}.png"]


# ---- the steps -----------------------------------------------------------------------------


def open_terminal_section(s: Session, c: Checks) -> None:
    s.press(mr.BAR_KEYS)
    wait_for("the assist bar shows", 10, lambda: "Start meeting" in s.eval("main", "document.body.innerText"))
    # On a loaded machine the bar may still be settling where the window manager put it
    # when the first click comes, and the click falls through.
    click_until(s, "Chat", BUTTONS, "the assist panel opens", "document.querySelector('.bv-assist') !== null", 5)
    # The tab is listed once the panel has read whether the Lumivar tab is on; its click,
    # too, may fall through.
    click_until(s, "Lumivar", "[role=tab]", "the Lumivar tab's sections",
                FIND_JS % (json.dumps("Terminal"), json.dumps("[role=tab]")), 10, limit_s=30)
    click(s, "Terminal", "[role=tab]", limit_s=20)
    try:
        wait_for("the setup screen", 15, lambda: s.eval("main", "document.querySelector('.bv-agents__setup') !== null"))
    except Failed as failure:
        c.check("the Lumivar tab's Terminal section shows the agent setup screen", [str(failure), panel_text(s)[:300]])
        raise Stop from None
    c.check("the Lumivar tab's Terminal section shows the agent setup screen", True)


ROWS_JS = """[...document.querySelectorAll('[aria-label="AI agents"] > li')].map((li) => ({
  name: li.querySelector('.bv-agents__name')?.textContent ?? '',
  state: li.querySelector('.bv-agents__state')?.textContent ?? '',
  text: li.innerText }))"""


def setup_screen_problems(s: Session) -> list[str]:
    rows = wait_for("the agents' rows", 15, lambda: (lambda r: r if len(r) == 3 else None)(s.eval("main", ROWS_JS)))
    problems = []
    heading = s.eval("main", "document.querySelector('.bv-agents__heading')?.textContent ?? ''")
    if heading != "No AI agent connected yet":
        problems.append(f"heading {heading!r}")
    states = {r["name"]: r["state"] for r in rows}
    expected = {"Claude Code": "Installed · not signed in", "Codex": "Not installed", "Pi": "Not installed"}
    if states != expected:
        problems.append(f"rows {states}")
    claude = next((r for r in rows if r["name"] == "Claude Code"), {"text": ""})
    if "Sign in" not in claude["text"] or "Use anyway" not in claude["text"]:
        problems.append(f"Claude Code offers {claude['text']!r}")
    for row in rows:
        if row["name"] != "Claude Code" and "npm install -g" not in row["text"]:
            problems.append(f"{row['name']} shows no install command: {row['text']!r}")
    return problems


def sign_in_to_agent(s: Session, c: Checks, agent: StandIn, shots: Shots) -> None:
    click(s, "Sign in", ".bv-agents__button")
    wait_for("the sign-in methods", 10, lambda: "Claude subscription" in panel_text(s))
    shots.take("lumivar-sign-in-methods")
    click(s, None, ".bv-agents__method")  # the first: "Claude subscription"
    login = wait_for("the program's sign-in runs", 20, lambda: agent.runs("login"))[0]
    c.check("\"Claude subscription\" runs the program's own sign-in in a tab",
            [] if login["argv"] == ["auth", "login", "--claudeai"] else [f"argv {login['argv']}"])
    # The sign-in tab shows while the sign-in is polled (every 3 s); "connected" is told
    # in the summary window, where the toasts of every window show.
    titles = set()

    def connected() -> bool:
        titles.update(t["title"] for t in strip_tabs(s))
        return "Claude Code connected." in s.eval("summary", "document.body.innerText")

    try:
        wait_for("the connected notice", 20, connected, 0.1)
        notice = [] if "Claude Code sign-in" in titles else [f"no sign-in tab among {sorted(titles)}"]
    except Failed as failure:
        notice = [str(failure)]
    c.check("the sign-in tab \"Claude Code sign-in\" shows until \"Claude Code connected.\"", notice)
    try:
        wait_for("the sign-in tab closes", 15, lambda: not alive(login["pid"]) and all(
            t["agent"] == {"kind": "claude"} for t in listed_tabs(s)), 0.2)
        ended = []
    except Failed:
        ended = [f"the sign-in program {login['pid']} {'runs' if alive(login['pid']) else 'ended'}; {listed_tabs(s)}"]
    c.check("the sign-in tab closes once signed in", ended)


def settings_problems(path: Path, home: str) -> list[str]:
    """The safety settings file: JSON whose hooks name scripts that exist (a path from
    "~" is the user's home)."""
    try:
        settings = json.loads(path.read_text())
    except (OSError, ValueError) as error:
        return [f"{path}: {error}"]
    commands = [hook.get("command", "") for groups in settings.get("hooks", {}).values() for group in groups
                for hook in group.get("hooks", [])]
    if not commands:
        return [f"no hooks in {path}: {json.dumps(settings)[:300]}"]
    problems = []
    for command in commands:
        script = next((word for word in command.replace('"', " ").replace("'", " ").split() if word.endswith(".sh")),
                      None)
        if script is not None and script.startswith("~/"):
            script = str(Path(home) / script[2:])
        if script is None or not Path(script).is_file():
            problems.append(f"hook {command!r} names no script that exists")
    return problems


def start_line_problems(s: Session, run: dict) -> list[str]:
    argv = run["argv"]
    lumivar = Path(s.env["HOME"]) / ".brisvale" / "lumivar"

    def value(flag: str) -> str | None:
        return argv[argv.index(flag) + 1] if flag in argv and argv.index(flag) + 1 < len(argv) else None

    problems = []
    for flag, wanted in (("--model", "sonnet"), ("--effort", "medium"), ("--permission-mode", "auto")):
        if value(flag) != wanted:
            problems.append(f"{flag} {value(flag)!r}")
    settings = value("--settings")
    if settings is None:
        problems.append("no --settings")
    else:
        if Path(settings).parent != lumivar:
            problems.append(f"settings file {settings} outside {lumivar}")
        problems += settings_problems(Path(settings), s.env["HOME"])
    instructions = value("--append-system-prompt-file")
    if instructions is None:
        problems.append("no --append-system-prompt-file, though --help offers it")
    elif not Path(instructions).is_file() or Path(instructions).stat().st_size == 0:
        problems.append(f"instruction file {instructions} is missing or empty")
    elif lumivar / "prompts" not in Path(instructions).parents:
        problems.append(f"instruction file {instructions} outside {lumivar / 'prompts'}")
    return problems


# What an agent in a private tab sees of its environment, whatever the app inherited.
PRIVATE_TAB_ENV = {"CLAUDE_CODE_SKIP_PROMPT_HISTORY": "1", "TERM": "xterm-256color", "COLORTERM": "truecolor",
                   "TERM_PROGRAM": "Brisvale"}


def agent_tab_problems(s: Session, agent: StandIn) -> list[str]:
    try:
        run = wait_for("the agent starts", 20, lambda: agent.runs("agent"))[0]
    except Failed as failure:
        return [str(failure)]
    problems = start_line_problems(s, run)
    if run["env"] != PRIVATE_TAB_ENV:
        problems.append(f"environment {run['env']}")
    if Path(run["cwd"]) != Path(s.env["HOME"]):
        problems.append(f"started in {run['cwd']}, not the home folder")
    try:
        wait_for("the agent's prompt in its tab", 10, lambda: alive(run["pid"]) and agent.received(run["pid"]) == b""
                 and any(t["selected"] and t["title"] == "Claude Code" for t in strip_tabs(s)))
    except Failed:
        problems.append(f"strip {strip_tabs(s)}")
    return problems


CHOOSER = "Choose the agent: Claude Code, Codex or Pi"
MENU_JS = """[...document.querySelectorAll('[role=menu][aria-label=Agents] [role=menuitemradio]')].map((item) => ({
  name: item.querySelector('.bv-agents__name').textContent, state: item.querySelector('.bv-agents__state').textContent,
  ready: item.querySelector('.bv-agents__dot').dataset.ready === 'true',
  checked: item.getAttribute('aria-checked') === 'true' }))"""


def chooser_problems(s: Session, shots: Shots) -> list[str]:
    click(s, CHOOSER)
    try:
        items = wait_for("the agent menu", 10, lambda: s.eval("main", MENU_JS))
    except Failed as failure:
        return [str(failure)]
    shots.take("lumivar-agent-chooser")
    wanted = [
        {"name": "Claude Code", "state": "Connected", "ready": True, "checked": True},
        {"name": "Codex", "state": "Not installed", "ready": False, "checked": False},
        {"name": "Pi", "state": "Not installed", "ready": False, "checked": False},
    ]
    click(s, CHOOSER)  # closes the menu again
    return [] if items == wanted else [f"menu {items}"]


RAIL_JS = """[...document.querySelectorAll('.bv-rail__lines > p')].map((p) => p.classList.contains('bv-rail__mark')
  ? { mark: p.textContent } : { time: p.querySelector('.bv-rail__time').textContent,
      speaker: p.querySelector('.bv-rail__speaker').textContent, text: p.querySelector('.bv-rail__text').textContent,
      fresh: p.classList.contains('bv-rail__line--new') })"""


def rail(s: Session) -> list[dict]:
    return s.eval("main", RAIL_JS)


def send_count(s: Session) -> str:
    return s.eval("main", "document.querySelector('.bv-agents__count')?.textContent ?? ''")


def paste_problems(received: bytes, lines: list[dict]) -> list[str]:
    """One bracketed paste holding every line as "[time] speaker: text", then Enter."""
    start = received.find(PASTE_START)
    end = received.find(PASTE_END, start + 1)
    if start < 0 or end < 0:
        return [f"no bracketed paste in {received[:300]!r}"]
    if received.find(PASTE_START, end) >= 0:
        return ["more than one paste"]
    if received[end + len(PASTE_END):end + len(PASTE_END) + 1] != b"\r":
        return [f"no Enter after the paste: {received[end:end + 20]!r}"]
    text = received[start + len(PASTE_START):end].decode("utf-8", "replace")
    problems = []
    if not text.startswith("Meeting transcript so far: "):
        problems.append(f"the message begins {text[:60]!r}")
    for line in lines:
        typed = f"[{line['time']}] {line['speaker']}: {line['text']}"
        if typed not in text:
            problems.append(f"{typed!r} not in {text!r}")
    return problems


def meeting_folder_problems(s: Session, lines: list[dict]) -> list[str]:
    folders = sorted((Path(s.env["HOME"]) / ".brisvale" / "lumivar").glob("meeting-*"))
    if len(folders) != 1:
        return [f"meeting folders {[f.name for f in folders]}"]
    transcript = folders[0] / "transcript.md"
    if not transcript.is_file():
        return [f"no {transcript}"]
    text = transcript.read_text()
    return [f"{line['text']!r} not in {transcript}" for line in lines if line["text"] not in text]


def live_meeting(s: Session, c: Checks, agent: StandIn, shots: Shots, wav: Path, spans) -> None:
    before = {run["pid"] for run in agent.runs("agent")}
    mr.install_watch(s)
    mr.start_meeting(s)
    c.check("the meeting shortcut starts a live meeting", True)
    click(s, "Live transcript")
    player = s.play(wav)
    try:
        wait_for("a rail line per utterance", spans[-1][1] + 12, lambda: (
            lambda r: r if len([x for x in r if "text" in x]) >= len(spans) else None)(rail(s)), 0.25)
    finally:
        player.wait()
    lines = [x for x in rail(s) if "text" in x]
    shots.take("lumivar-rail-before-send")
    # A turn the stand-in cut in two gives one more line; each must be there, unsent.
    c.check("the transcript rail lists the spoken lines, marked as not sent",
            [] if all(x["fresh"] for x in lines) else [lines])
    try:
        wait_for("the count of new lines", 5, lambda: send_count(s) == str(len([x for x in rail(s) if "text" in x])))
        count = []
    except Failed:
        count = [f"count {send_count(s)!r} for {rail(s)}"]
    c.check("\"Send\" counts the new lines", count)

    # The terminal keeps its text when the rail is hidden and shown again (each resizes it).
    for step in ("hidden", "shown"):
        click(s, "Live transcript")
        time.sleep(1.0)  # the terminal refits 120 ms after its box changed
        c.check(f"the agent's terminal keeps its text with the rail {step}",
                shows_text(s, shots, f"lumivar-terminal-rail-{step}"))

    click(s, None, ".bv-agents__send")
    try:
        run = wait_for("the meeting's agent tab", 20, lambda: next(
            (r for r in agent.runs("agent") if r["pid"] not in before), None), 0.2)
        wait_for("the paste", 20, lambda: PASTE_END in agent.received(run["pid"]), 0.2)
        time.sleep(0.5)  # the Enter after the paste
    except Failed as failure:
        c.check("\"Send\" types the transcript into the agent", [str(failure)])
        return
    c.check("the first send of the meeting opens an agent tab of its own for it, started like the first",
            start_line_problems(s, run) + ([] if run["env"] == PRIVATE_TAB_ENV else [f"environment {run['env']}"]))
    c.check("the agent receives the transcript lines in one bracketed paste, then Enter",
            paste_problems(agent.received(run["pid"]), lines))
    c.check("the meeting folder's transcript.md under ~/.brisvale/lumivar holds the lines",
            meeting_folder_problems(s, lines))
    try:
        wait_for("the rail's mark of the send", 10, lambda: any(
            x.get("mark", "").startswith("Sent #1 at ") for x in rail(s)), 0.2)
        sent = [x for x in rail(s) if "text" in x]
        marked = [] if not any(x["fresh"] for x in sent) and send_count(s) == "" else [sent, send_count(s)]
    except Failed as failure:
        marked = [str(failure), rail(s)]
    c.check("the rail marks the send (\"Sent #1 at ...\") and no line is new any more", marked)
    # The strip learns which tabs run an agent every 3 s.
    try:
        wait_for("the received tab selected and marked", 10, lambda: (lambda tabs: len(tabs) == 2 and [
            t["agent"] for t in tabs if t["selected"]] == ["Claude Code"])(strip_tabs(s)), 0.25)
        selected = []
    except Failed:
        selected = [strip_tabs(s)]
    c.check("the tab that received the send is selected, with the agent's mark", selected)
    shots.take("lumivar-rail-after-send")

    first = agent.runs("agent")[0]
    meeting_tab = next(t["id"] for t in listed_tabs(s) if t["origin"] and t["origin"].split("\n")[1])
    mr.stop_meeting(s)
    try:
        wait_for("the meeting's agent exits", 20, lambda: not alive(run["pid"]), 0.2)
        received = agent.received(run["pid"])
        ended = [] if received.endswith(b"\x15/exit\r") else [f"it received {received[-40:]!r} last"]
    except Failed as failure:
        ended = [str(failure)]
    c.check("stopping the meeting asks the meeting's agent to exit (\"/exit\")", ended)
    try:
        wait_for("the meeting's tab closes", 15, lambda: all(t["id"] != meeting_tab for t in listed_tabs(s)), 0.2)
        closed = []
    except Failed:
        closed = [f"still listed: {listed_tabs(s)}"]
    c.check("and its tab closes", closed)
    kept = listed_tabs(s)
    c.check("the agent tab opened before the meeting stays, its agent still running",
            [] if alive(first["pid"]) and len(kept) == 1 and not kept[0]["exited"] else [kept])


# ---- a folder's agent chat, attached in the modes manager -----------------------------------

# Clicks, in the summary window's page, the first visible, enabled element of the selector whose
# text or label begins with the given text; the answer says whether there was one. For a
# row, a double click.
PAGE_CLICK_JS = """(() => {
  const wanted = %s, selector = %s, double = %s;
  const el = [...document.querySelectorAll(selector)].find((e) => e.offsetParent !== null && !e.disabled &&
    (e.textContent.trim().startsWith(wanted) || (e.getAttribute('aria-label') ?? '').startsWith(wanted)));
  if (!el) return false;
  if (double) el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }));
  else el.click();
  return true;
})()"""


def page_click(s: Session, text: str, selector: str = "button", double: bool = False) -> None:
    wait_for(f"{text} in the summary window", 10,
             lambda: s.eval("summary", PAGE_CLICK_JS % (json.dumps(text), json.dumps(selector), json.dumps(double))))


def attached(s: Session, folder_id: str) -> list[dict]:
    return s.invoke("lumivar_attached_sessions", {"directoryIds": [folder_id]}, "summary")


def attach_in_modes_manager(s: Session, c: Checks, shots: Shots) -> None:
    """A Claude Code chat saved in a folder that a mode has connected is attached to that
    folder in the modes manager, kept as the original, and removed again."""
    folder = s.scratch / "work" / "sales-desk"
    folder.mkdir(parents=True)
    (folder / "notes.md").write_text("# Pricing\nThe renewal offer is due on Friday.\n")
    chat_id = "3f6c2a9e-1b7d-4c55-9e0a-7d2b8c4f1a60"
    projects = Path(s.env["HOME"]) / ".claude" / "projects" / "".join(
        ch if ch.isascii() and ch.isalnum() else "-" for ch in str(folder))
    projects.mkdir(parents=True, exist_ok=True)
    record = {"type": "user", "cwd": str(folder), "sessionId": chat_id,
              "message": {"role": "user", "content": "Draft the renewal pitch for the sales desk"}}
    (projects / f"{chat_id}.jsonl").write_text(json.dumps(record) + "\n")

    s.invoke("db_save_custom_modes", {"modes": [{"id": "custom_e2e", "name": "Sales desk", "prompt": "Sales.",
                                                  "category": None, "createdAt": int(time.time() * 1000)}]},
             "summary")
    connected = s.invoke("connect_directory", {"modeId": "custom_e2e", "dirPath": str(folder)}, "summary")
    folder_id = connected["id"]
    # The hub reads the modes when it loads (the window shows the meeting's summary now);
    # the walkthrough would cover it. The old page is marked, so that the wait ends on the
    # reloaded hub and not on the page that was about to go.
    s.eval("summary", "(window.__bvBeforeReload = true, localStorage.setItem('onboarding_completed', 'true'),"
                      " location.assign('/summary'))")
    try:
        wait_for("the hub again", 20, lambda: s.eval(
            "summary", "window.__bvBeforeReload === undefined && document.body.innerText.includes('Meetings')"))
    except Failed as failure:
        c.check("the hub loads again", [str(failure), s.eval("summary", "location.href + ' ' + document.body.innerText")[:500]])
        return
    page_click(s, "Mode: ", "button")
    page_click(s, "Manage modes", "button, [role=menuitem]")
    try:
        page_click(s, "Sales desk", "[role=dialog] button")
    except Failed as failure:
        c.check("the modes manager lists the mode", [str(failure), s.eval(
            "summary", "location.href + ' ' + (document.querySelector('[role=dialog]')?.innerText"
                       " ?? 'no dialog: ' + document.body.innerText)")[:600]])
        return
    try:
        page_click(s, "Attach session")
        wait_for("the folder's chat in the dialog", 10,
                 lambda: "Draft the renewal pitch" in s.eval("summary", "document.body.innerText"))
        listed = []
    except Failed as failure:
        listed = [str(failure), s.eval("summary", "document.body.innerText")[-600:]]
        s.snapshot("summary", s.scratch / "shots" / "modes-attach-failed.png")
        if shots.folder is not None:
            shutil.copy(s.scratch / "shots" / "modes-attach-failed.png", shots.folder)
    if not c.check("the modes manager's attach dialog lists the chat saved in the mode's folder", listed):
        return
    snapshot = s.scratch / "shots" / "modes-attach-dialog.png"
    s.snapshot("summary", snapshot)
    if shots.folder is not None:
        shutil.copy(snapshot, shots.folder / snapshot.name)
    page_click(s, "Draft the renewal pitch", "[role=dialog] [role=radio]", double=True)
    try:
        rows = wait_for("the attachment", 10, lambda: attached(s, folder_id) or None)
        stored = [] if [(r["sessionId"], r["connector"], r["fork"]) for r in rows] == [
            (chat_id, {"kind": "claude"}, True)] else [rows]
    except Failed as failure:
        stored = [str(failure)]
    c.check("a double click attaches it to the folder, on a copy of the chat", stored)
    page_click(s, "Keep my original chat untouched (uses a Brisvale copy)", "label, input")
    try:
        wait_for("the attachment on the original", 10,
                 lambda: [r["fork"] for r in attached(s, folder_id)] == [False])
        original = []
    except Failed:
        original = [attached(s, folder_id)]
    c.check("unticking the copy attaches the same chat to be continued itself", original)
    page_click(s, "Remove chat from this mode")
    try:
        wait_for("no attachment", 10, lambda: attached(s, folder_id) == [])
        removed = []
    except Failed:
        removed = [attached(s, folder_id)]
    chat_kept = (projects / f"{chat_id}.jsonl").is_file()
    c.check("removing it leaves the folder without a chat, and the chat itself in place",
            removed + ([] if chat_kept else ["the chat file is gone"]))


def main(argv: list[str]) -> int:
    app, devserver = argv[1], argv[2]
    s = Session(app, devserver)
    c = Checks()
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    try:
        agent = StandIn(s)
        shots = Shots(s)
        s.start_helpers()
        wav, spans = make_conversation(s.scratch / "conversation", UTTERANCES)
        s.start_app()
        s.sign_in()
        c.check("the app signs in against the devserver", True)
        open_terminal_section(s, c)
        shots.take("lumivar-setup-screen")
        c.check("the setup screen lists Claude Code installed but signed out, Codex and Pi not installed",
                setup_screen_problems(s))
        sign_in_to_agent(s, c, agent, shots)
        c.check("the agent tab starts Claude Code in the home folder with its model, effort, safety settings, "
                "instruction file and a private tab's environment",
                agent_tab_problems(s, agent))
        try:
            wait_for("the agent's prompt on screen", 10, lambda: not shows_text(s, shots, "lumivar-agent-tab"), 0.5)
            prompt = []
        except Failed:
            prompt = shows_text(s, shots, "lumivar-agent-tab")
        c.check("the agent's own output shows in its tab", prompt)
        c.check("the agent chooser shows Claude Code chosen and Connected, Codex and Pi not installed",
                chooser_problems(s, shots))
        try:
            wait_for("the strip's agent mark", 10, lambda: strip_tabs(s)[0]["agent"] == "Claude Code", 0.25)
            mark = []
        except Failed:
            mark = [strip_tabs(s)]
        c.check("the tab strip marks the tab as running Claude Code", mark)
        live_meeting(s, c, agent, shots, wav, spans)
        attach_in_modes_manager(s, c, shots)
    except Stop:
        pass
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
