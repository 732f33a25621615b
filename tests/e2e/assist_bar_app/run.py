#!/usr/bin/env python3
"""The assist bar of the real application on a virtual X display (1600 x 1000, openbox),
against the devserver stand-in, driven with the real pointer (xdotool):

- a meeting started with the meeting shortcut right after sign-in shows the whole bar on
  the screen, and its Pause and Stop buttons take real clicks;
- the height grip resizes the open panel's window within 460..860 and stores the height;
- the bar dragged half off the bottom during a meeting snaps back 8 px inside the screen;
- the collapsed bar dragged half off the bottom docks: its cluster rests 8 px above the
  bottom edge;
- the settings menu's slider fades the bar and the hide button hides it;
- after a restart the opacity and the hidden flag are still there, and showing the bar
  again clears the flag;
- the meeting hub says how to bring back a bar hidden during a meeting.

Prints one line per check, then "N passed, M failed".

  run.py <brisvale> <brisvale-devserver>

With BV_SHOTS set to a folder, screenshots of the bar dragged, snapped, resized, docked,
with a tooltip, with the settings menu and faded are saved there as PNG.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "live_meeting_app"))

from app_session import BAR_KEYS, Failed, MEETING_KEYS, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402

SCREEN_W, SCREEN_H = 1600, 1000
MARGIN = 8  # the bar's distance from the screen's edges after a snap
COLLAPSED_H = 90

# The page's view of the bar: the phase, the cluster and control rectangles (CSS pixels of
# the window; the display's scale is 1), the dock transform and the stored settings.
PAGE_JS = """(() => {
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height]; };
  const cluster = document.querySelector('[data-assist-cluster]');
  const controls = {};
  for (const b of cluster ? cluster.querySelectorAll('button') : []) {
    controls[(b.getAttribute('aria-label') || b.textContent).trim()] = box(b);
  }
  return {
    phase: document.querySelector('.bv-meeting')?.dataset.phase ?? null,
    height: window.innerHeight,
    cluster: box(cluster),
    status: box(document.querySelector('.bv-meeting__status')),
    grip: box(document.querySelector('.bv-height-grip')),
    slider: box(document.querySelector('.bv-bar-menu__slider')),
    panel: document.querySelector('[data-assist-panel]') !== null,
    controls,
    opacity: cluster ? getComputedStyle(cluster).opacity : null,
    dock: getComputedStyle(document.documentElement).getPropertyValue('--bv-dock-transform').trim(),
    tip: document.querySelector('.bv-bar-tip')?.textContent ?? null,
    expanded: localStorage.getItem('assistbar.expandedHeight'),
    stored_opacity: localStorage.getItem('bv_window_opacity_v4'),
    hidden: localStorage.getItem('app_bar_hidden'),
  };
})()"""


class Bar:
    """The assist bar seen from the X server (its frame) and from its page."""

    def __init__(self, s: Session, shots: Path | None):
        self.s = s
        self.shots = shots

    def page(self) -> dict:
        return self.s.eval("main", PAGE_JS)

    def frame(self) -> tuple[int, int, int, int] | None:
        """The visible assist bar window's (x, y, width, height): the visible window of the
        app's title whose width is the bar's."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^BrisVale$"], env=self.s.env,
                             capture_output=True, text=True).stdout.split()
        for window in out:
            info = subprocess.run(["xwininfo", "-id", window], env=self.s.env, capture_output=True, text=True).stdout
            fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
            try:
                frame = tuple(int(fields[k].strip()) for k in (
                    "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
            except (KeyError, ValueError):
                continue
            if frame[2] in (600, 640):
                return frame
        return None

    def settled(self, what: str, check, limit_s: float = 8.0):
        """Waits until `check(frame, page)` holds for two readings 300 ms apart (a snap or
        a resize may still be on its way); returns (frame, page)."""
        last = None

        def steady():
            nonlocal last
            frame, page = self.frame(), self.page()
            ok = frame is not None and check(frame, page)
            seen = (frame, page["dock"], page["height"]) if ok else None
            same = seen is not None and seen == last
            last = seen
            return (frame, page) if same else None
        return wait_for(what, limit_s, steady, 0.3)

    def point(self, box, fx: float = 0.5, fy: float = 0.5) -> tuple[int, int]:
        x, y, _, _ = self.frame()
        return int(x + box[0] + box[2] * fx), int(y + box[1] + box[3] * fy)

    def xdo(self, *args) -> None:
        subprocess.run(["xdotool", *map(str, args)], env=self.s.env, check=True)

    def click(self, at: tuple[int, int]) -> None:
        self.xdo("mousemove", *at)
        time.sleep(0.3)
        self.xdo("click", 1)

    def drag(self, start: tuple[int, int], end: tuple[int, int], shot: str | None = None, steps: int = 20) -> None:
        """Presses at `start`, moves to `end` in steps with the button down (a screenshot
        while it is still held), releases."""
        self.xdo("mousemove", *start)
        time.sleep(0.3)
        self.xdo("mousedown", 1)
        time.sleep(0.3)
        for i in range(1, steps + 1):
            self.xdo("mousemove", int(start[0] + (end[0] - start[0]) * i / steps),
                     int(start[1] + (end[1] - start[1]) * i / steps))
            time.sleep(0.04)
        time.sleep(0.5)
        if shot is not None:
            self.shot(shot)
        self.xdo("mouseup", 1)

    def park_pointer(self) -> None:
        """Away from the bar, so no tooltip opens in a screenshot."""
        self.xdo("mousemove", 5, 5)

    def shot(self, name: str) -> None:
        if self.shots is not None:
            subprocess.run(["import", "-window", "root", str(self.shots / f"{name}.png")], env=self.s.env)

    def wait_phase(self, phases: set[str], limit_s: float = 40):
        return wait_for(f"the bar reaches {sorted(phases)}", limit_s,
                        lambda: (lambda p: p if p["phase"] in phases else None)(self.page()), 0.1)


def inside_screen(frame, what: str = "the window") -> list[str]:
    x, y, w, h = frame
    if x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H:
        return []
    return [f"{what} at {x},{y} ({w}x{h}) is not whole on the {SCREEN_W}x{SCREEN_H} screen"]


def shortcut_placement(bar: Bar, c: Checks) -> None:
    bar.s.press(MEETING_KEYS)
    bar.wait_phase({"live"})
    frame, page = bar.settled("the bar grown for the meeting", lambda f, p: p["height"] >= 460)
    c.check("a meeting started with the meeting shortcut right after sign-in shows the whole bar on the screen",
            inside_screen(frame))
    problems = []
    for name in ("Pause", "Stop"):
        box = page["controls"].get(name)
        if box is None:
            problems.append(f"no {name} button")
            continue
        x, y = bar.point(box)
        if not (0 <= x < SCREEN_W and 0 <= y < SCREEN_H):
            problems.append(f"{name} at {x},{y}")
    status = page["status"]
    sx, sy = bar.point(status)
    if not (0 <= sx < SCREEN_W and 0 <= sy < SCREEN_H):
        problems.append(f"the status at {sx},{sy}")
    c.check("Live, Pause and Stop are on the screen", problems)
    bar.click(bar.point(page["controls"]["Pause"]))
    paused = bar.wait_phase({"paused"}, 10)
    bar.click(bar.point(paused["controls"]["Resume"]))
    bar.wait_phase({"live"}, 10)
    c.check("Pause and Resume take real clicks", True)


def height_grip(bar: Bar, c: Checks) -> None:
    def grip_drag(dy: int, shot: str | None = None) -> tuple[tuple, dict]:
        page = bar.page()
        start = bar.point(page["grip"])
        before = bar.frame()
        bar.drag(start, (start[0], start[1] + dy), shot=shot, steps=12)
        # The last resize the grip asked for may still be on its way on a loaded machine:
        # wait for the window to reach the height the page stored, and report what it
        # shows when it never does.
        try:
            return bar.settled("the grip's resize",
                               lambda f, p: f[3] != before[3] and str(f[3]) == p["expanded"])
        except Failed:
            return bar.frame(), bar.page()

    frame, page = grip_drag(300, "resized-tall-dragging")
    c.check("the grip dragged 300 px down stops at 860 px and stores it",
            [] if frame[3] == 860 and page["expanded"] == "860" else [f"{frame[3]} px, stored {page['expanded']}"])
    bar.park_pointer()
    bar.shot("resized-tall")
    frame, page = grip_drag(-500)
    c.check("the grip dragged 500 px up stops at 460 px and stores it",
            [] if frame[3] == 460 and page["expanded"] == "460" else [f"{frame[3]} px, stored {page['expanded']}"])
    frame, page = grip_drag(140)
    c.check("the grip dragged 140 px down makes 600 px",
            [] if frame[3] == 600 and page["expanded"] == "600" else [f"{frame[3]} px, stored {page['expanded']}"])


def open_panel_snap(bar: Bar, c: Checks) -> None:
    page = bar.page()
    start = bar.point(page["status"], 0.2)
    x0 = bar.frame()[0]
    # Half the window below the screen's bottom edge, and 200 px to a side where it stays
    # inside the screen wherever the bar is, so that only the bottom edge snaps.
    dx = -200 if x0 - 200 >= MARGIN else 200
    bar.drag(start, (start[0] + dx, SCREEN_H - 1), shot="dragged-open-panel")
    frame, _ = bar.settled("the open panel's window back inside",
                           lambda f, p: f[1] + f[3] == SCREEN_H - MARGIN)
    c.check("the bar dragged half off the bottom during a meeting snaps back 8 px above the bottom edge",
            inside_screen(frame) + ([] if abs(frame[0] - (x0 + dx)) <= 2 else [f"x {frame[0]}, dragged to {x0 + dx}"]))
    bar.park_pointer()
    bar.shot("snapped-open-panel")


def collapsed_dock(bar: Bar, c: Checks) -> None:
    bar.s.press(MEETING_KEYS)
    bar.wait_phase({"idle"}, 40)
    # The summary window comes up at the meeting's end; the hub's own way of showing the bar
    # brings it in front again (and parks the summary window).
    bar.s.invoke("show_main_window", {"alwaysOnTop": True})
    frame, page = bar.settled("the bar collapsed after the meeting", lambda f, p: p["height"] == COLLAPSED_H
                              and not p["panel"], 20)
    c.check("the hub's way of showing the collapsed bar leaves it whole on the screen", inside_screen(frame))
    start = bar.point(page["status"], 0.2)
    cluster_h = page["cluster"][3]
    # The cluster's top half a cluster above the bottom edge: half of it off the screen.
    target_y = start[1] + (SCREEN_H - cluster_h // 2) - (frame[1] + int(page["cluster"][1]))
    bar.drag(start, (start[0] + 150, min(target_y, SCREEN_H - 1)), shot="dragged-collapsed")
    frame, page = bar.settled("the collapsed bar docked", lambda f, p: p["dock"] != "none")
    cluster_bottom = frame[1] + page["cluster"][1] + page["cluster"][3]
    c.check("the collapsed bar dragged half off the bottom docks 8 px above the bottom edge",
            inside_screen(frame) + ([] if abs(cluster_bottom - (SCREEN_H - MARGIN)) <= 1
                                    else [f"cluster bottom {cluster_bottom}, dock {page['dock']}"]))
    bar.park_pointer()
    bar.shot("docked")
    # A tooltip of the docked bar opens above its control.
    stop_at = bar.point(page["controls"]["Hide bar"])
    bar.xdo("mousemove", *stop_at)
    tip = wait_for("the hide button's tooltip", 5, lambda: bar.page()["tip"], 0.2)
    time.sleep(0.5)  # its fade-in
    tip_box = bar.s.eval("main", "(() => { const r = document.querySelector('.bv-bar-tip').getBoundingClientRect();"
                                 " return [r.top, r.bottom]; })()")
    control_top = page["controls"]["Hide bar"][1]
    c.check("a tooltip of the docked bar opens above its control after hovering",
            [] if tip == "Hide bar" and tip_box[1] <= control_top else [f"{tip!r} at {tip_box}, control at {control_top}"])
    bar.shot("docked-tooltip")
    bar.park_pointer()


def fade_and_hide(bar: Bar, c: Checks) -> None:
    page = bar.page()
    bar.click(bar.point(page["controls"]["Bar settings"]))
    frame, page = bar.settled("the settings menu in a window grown for it",
                              lambda f, p: p["slider"] is not None and p["height"] >= 440)
    c.check("the settings menu of the docked bar opens in a window at least 440 px tall, whole on the screen",
            inside_screen(frame))
    slider = page["slider"]
    # The slider's middle: 50 % of 0.6..1.
    bar.click(bar.point(slider, 0.5))
    def faded():
        # Once stored and shown (the bar fades over a short transition).
        p = bar.page()
        if p["stored_opacity"] in (None, "1") or abs(float(p["opacity"]) - float(p["stored_opacity"])) >= 0.01:
            return None
        return p
    try:
        page = wait_for("the faded bar", 5, faded, 0.2)
        stored = float(page["stored_opacity"])
        problems = [] if 0.75 <= stored <= 0.85 else [f"stored {stored}"]
    except Failed:
        page = bar.page()
        problems = [f"stored {page['stored_opacity']}, shown {page['opacity']}"]
    c.check("the slider fades the bar and stores its opacity", problems)
    bar.shot("settings-menu")
    bar.click(bar.point(page["controls"]["Bar settings"]))
    bar.park_pointer()
    bar.settled("the bar collapsed again", lambda f, p: p["height"] == COLLAPSED_H and not p["slider"])
    bar.shot("faded")
    page = bar.page()
    bar.click(bar.point(page["controls"]["Hide bar"]))
    wait_for("the bar hidden", 10, lambda: bar.frame() is None and bar.page()["hidden"] == "true", 0.2)
    c.check("the hide button hides the bar and marks it hidden", True)


def after_restart(bar: Bar, c: Checks, opacity: str) -> None:
    s = bar.s
    s.quit_app()
    s.start_app()
    # Until the bar's page has loaded its own document, its storage cannot be read.
    stored = wait_for("the assist bar's page", 30, lambda: s.eval(
        "main", "location.protocol === 'brisvale-app:' && document.querySelector('.bv-meeting') !== null"
                " && {o: localStorage.getItem('bv_window_opacity_v4'), h: localStorage.getItem('app_bar_hidden')}"), 0.25)
    c.check("after a restart the opacity and the hidden flag are still stored",
            [] if stored == {"o": opacity, "h": "true"} else [json.dumps(stored)])
    wait_for("the shortcuts registered again", 30, lambda: "Registered shortcut: toggle_window" in s.log_text())
    s.press(BAR_KEYS)
    frame, page = bar.settled("the bar shown again", lambda f, p: p["hidden"] == "false")
    c.check("shown again, the bar keeps its opacity, is whole on the screen and no longer marked hidden",
            inside_screen(frame) + ([] if abs(float(page["opacity"]) - float(opacity)) < 0.01
                                    else [f"opacity {page['opacity']}"]))


HINT_JS = "document.querySelector('.bv-hub-live__hint')?.textContent ?? null"


def hub_hint(bar: Bar, c: Checks) -> None:
    """The meeting hub tells where a bar hidden during a meeting went."""
    s = bar.s
    s.press(MEETING_KEYS)
    page = bar.wait_phase({"live"})
    page = bar.settled("the bar grown for the meeting", lambda f, p: p["height"] >= 460)[1]
    bar.click(bar.point(page["controls"]["Hide bar"]))
    hint = wait_for("the hub's hint", 15, lambda: s.eval("summary", HINT_JS), 0.25)
    c.check("the hub says how to bring back a bar hidden during a meeting",
            [] if hint == "The assist bar is hidden. Press Ctrl + Alt + \\ to show it." else [repr(hint)])
    s.press(BAR_KEYS)
    wait_for("the hint gone", 15, lambda: s.eval("summary", HINT_JS) is None, 0.25)
    c.check("the hint goes once the bar shows again", True)
    s.press(MEETING_KEYS)
    bar.wait_phase({"idle"})


def main(argv: list[str]) -> int:
    shots = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
    if shots is not None:
        shots.mkdir(parents=True, exist_ok=True)
    s = Session(argv[1], argv[2])
    c = Checks()
    bar = Bar(s, shots)
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    try:
        s.start_helpers()
        s.start_app()
        s.sign_in()
        for step in (shortcut_placement, height_grip, open_panel_snap, collapsed_dock, fade_and_hide):
            step(bar, c)
        after_restart(bar, c, bar.page()["stored_opacity"])
        hub_hint(bar, c)
    except Failed as failure:
        c.check("the run", [str(failure)])
    except Exception:  # noqa: BLE001 - reported as a failed check with its trace
        c.check("the run", [traceback.format_exc()])
    finally:
        s.close(keep=keep)
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    on_own_display(screen=f"{SCREEN_W}x{SCREEN_H}")
    sys.exit(main(sys.argv))
