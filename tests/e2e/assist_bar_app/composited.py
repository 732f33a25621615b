#!/usr/bin/env python3
"""The assist bar and the meeting banner of the real application on a compositing
virtual X display (1600 x 1000, openbox, xcompmgr over a checkered desktop), against the
devserver stand-in, driven with the real pointer (xdotool).

Each state the bar passes through is checked by pixels: the screen must be the desktop
as it was before the app started, with the bar's page as the page renders it (the page
probe's snapshot of the view) laid over it at the bar window's place. So wherever the
page is transparent the desktop shows, at the bar's old places too, and half-transparent
parts are as transparent as the page makes them. The states: the collapsed bar; dragged
elsewhere; docked at the bottom edge (its cluster moved inside the window); its settings
menu open (the window grown); faded with the menu's slider; the menu closed again (the
window shrunk); after a tooltip came and went. Then a meeting app is faked (a process
named "zoom" while audio plays) and the meeting banner is checked the same way.

Prints one line per check, then "N passed, M failed".

  composited.py <brisvale> <brisvale-devserver>

With BV_SHOTS set to a folder, the desktop, each state's screenshot, the expected
picture and the differing pixels (white) are saved there as PNG.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
# After this folder (the first entry): its run.py, not the live meeting's, is `run`.
sys.path.insert(1, str(HERE.parent / "live_meeting_app"))

from app_session import Failed, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402
import run as bar_run  # noqa: E402  (this folder's run.py: the bar's page and pointer)

SCREEN_W, SCREEN_H = bar_run.SCREEN_W, bar_run.SCREEN_H
# The compositor and ImageMagick round the same blend a little differently.
FUZZ = "2%"
# The snapshot's vector edges (rounded corners, icons) are antialiased a little differently
# from the composited frame's: lines one pixel wide that an erosion by a 3 x 3 square
# removes. What is left is a patch of its own: a stale copy of the bar, a menu or a
# tooltip, or a fade painted over itself. The banner's countdown moves between the
# screenshot and the snapshot: a few pixels at its end.
STRAY_PIXELS = 64


# A desktop window as desktops have one (kept below every other window, undecorated),
# showing the picture it is given. Debian's PyGObject, hence the system's Python.
SYSTEM_PYTHON = "/usr/bin/python3"
DESKTOP_PY = """
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
window = Gtk.Window(title="desktop")
window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
window.move(0, 0)
window.add(Gtk.Image.new_from_file(sys.argv[1]))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def composited(display: str) -> bool:
    """Whether a compositing manager owns the screen's compositor selection."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x11.XCloseDisplay(dpy)


class Screen:
    """Screenshots of the compositor's output and the pictures they are held against."""

    def __init__(self, s: Session):
        self.s = s
        self.folder = s.scratch / "pixels"
        self.folder.mkdir()
        self.desktop = self.folder / "desktop.png"
        self.shots = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
        if self.shots is not None:
            self.shots.mkdir(parents=True, exist_ok=True)

    def im(self, *args) -> subprocess.CompletedProcess:
        return subprocess.run([str(a) for a in args], env=self.s.env, capture_output=True, text=True)

    def grab(self, out: Path) -> None:
        if self.im("import", "-window", "root", out).returncode != 0:
            raise Failed("import could not read the screen")

    def set_up_desktop(self) -> None:
        """The compositor, then a checkered desktop window below every other (what a
        transparent pixel must show); its screenshot is the desktop without our windows."""
        self.s.helpers.append(subprocess.Popen(["xcompmgr"], env=self.s.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        wait_for("the compositor runs", 10, lambda: composited(self.s.env["DISPLAY"]))
        pattern = self.folder / "pattern.png"
        self.im("convert", "-size", f"{SCREEN_W}x{SCREEN_H}", "pattern:checkerboard",
                "-fill", "#336699", "-opaque", "#999999", pattern)
        self.s.helpers.append(subprocess.Popen([SYSTEM_PYTHON, "-c", DESKTOP_PY, str(pattern)], env=self.s.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def checkered():
            self.grab(self.desktop)
            return self.im("convert", self.desktop, "-format", "%k", "info:").stdout.strip() == "2"
        wait_for("the checkered desktop shows", 15, checkered, 0.3)

    def problems(self, name: str, views: list[tuple[str, tuple[int, int, int, int]]]) -> list[str]:
        """Compares the screen with the desktop and each (label, frame) view's snapshot laid
        over it; empty when at most STRAY_PIXELS differ."""
        shot = self.folder / f"{name}.png"
        expected = self.folder / f"{name}-expected.png"
        diff = self.folder / f"{name}-diff.png"
        for stale in (expected, diff):
            stale.unlink(missing_ok=True)
        self.grab(shot)
        layers = []
        for label, (x, y, _, _) in views:
            page = self.folder / f"{name}-{label}.png"
            self.s.snapshot(label, page)
            layers += [page, "-geometry", f"+{x}+{y}", "-compose", "over", "-composite"]
        self.im("convert", self.desktop, *layers, "-alpha", "off", expected)
        self.im("compare", "-fuzz", FUZZ, "-highlight-color", "white", "-lowlight-color", "black",
                shot, expected, diff)
        if not diff.exists():
            return [f"compare could not hold {shot.name} against {expected.name}"]
        eroded = self.im("convert", diff, "-threshold", "50%", "-morphology", "Erode", "Square:1",
                         "-format", "%[fx:round(mean*w*h)] %@", "info:").stdout.split()
        if len(eroded) != 2:
            return [f"convert could not measure {diff.name}"]
        if int(eroded[0]) <= STRAY_PIXELS:
            return []
        return [f"{eroded[0]} pixels differ from the desktop with the page over it, within {eroded[1]}"]

    def check(self, name: str, views, limit_s: float = 20.0) -> list[str]:
        """Until the screen matches (a fade or a move may still be on its way, and on a
        loaded machine the first composited frames after the sign-in come slowly) or the
        limit passes: the last problems."""
        last: list[str] = []

        def matches():
            nonlocal last
            last = self.problems(name, views)
            return not last
        try:
            wait_for(f"the screen of {name}", limit_s, matches, 0.3)
        except Failed:
            pass
        if self.shots is not None:
            for suffix in ("", "-expected", "-diff"):
                picture = self.folder / f"{name}{suffix}.png"
                if picture.exists():
                    shutil.copy(picture, self.shots / picture.name)
            if not (self.shots / "desktop.png").exists():
                shutil.copy(self.desktop, self.shots / "desktop.png")
        return last


def bar_states(bar: bar_run.Bar, screen: Screen, c: Checks) -> None:
    def seen(name: str, what: str) -> None:
        bar.park_pointer()
        c.check(what, screen.check(name, [("main", bar.frame())]))

    bar.s.invoke("show_main_window", {"alwaysOnTop": True})
    frame, page = bar.settled("the collapsed bar", lambda f, p: p["height"] == bar_run.COLLAPSED_H
                              and not p["panel"], 20)
    seen("collapsed", "the collapsed bar shows the desktop where its page is transparent")

    start = bar.point(page["status"], 0.2)
    bar.drag(start, (start[0] - 300, start[1] + 250))
    bar.settled("the dragged bar", lambda f, p: f[0] != frame[0])
    seen("dragged", "the dragged bar leaves the desktop clear at its old place")

    frame, page = bar.frame(), bar.page()
    start = bar.point(page["status"], 0.2)
    cluster_h = page["cluster"][3]
    # The cluster's top half a cluster above the bottom edge: half of it off the screen.
    target_y = start[1] + (SCREEN_H - cluster_h // 2) - (frame[1] + int(page["cluster"][1]))
    bar.drag(start, (start[0] + 150, min(target_y, SCREEN_H - 1)))
    bar.settled("the docked bar", lambda f, p: p["dock"] != "none")
    seen("docked", "the docked bar leaves no copy of its cluster where it was in the window")

    page = bar.page()
    bar.click(bar.point(page["controls"]["Bar settings"]))
    _, page = bar.settled("the settings menu", lambda f, p: p["slider"] is not None and p["height"] >= 440)
    seen("menu", "the settings menu's grown window shows the desktop around the menu and the bar")

    bar.click(bar.point(page["slider"], 0.5))
    wait_for("the faded bar", 5, lambda: bar.page()["stored_opacity"] not in (None, "1"), 0.2)
    seen("faded", "the faded bar is as transparent as its page makes it")

    page = bar.page()
    bar.click(bar.point(page["controls"]["Bar settings"]))
    bar.settled("the menu closed", lambda f, p: p["height"] == bar_run.COLLAPSED_H and not p["slider"])
    seen("menu-closed", "the closed menu leaves the desktop clear where the menu and the grown window were")

    page = bar.page()
    bar.xdo("mousemove", *bar.point(page["controls"]["Hide bar"]))
    wait_for("the hide button's tooltip", 5, lambda: bar.page()["tip"], 0.2)
    bar.park_pointer()
    wait_for("the tooltip gone", 5, lambda: bar.page()["tip"] is None, 0.2)
    seen("tooltip-gone", "a tooltip that came and went leaves no copy of itself")


BANNER = "meeting-banner"


def banner(bar: bar_run.Bar, screen: Screen, c: Checks) -> None:
    """A meeting app the detector recognises by its process name, while audio plays."""
    s = bar.s
    fake = s.scratch / "bin" / "zoom"
    shutil.copy(shutil.which("sleep"), fake)
    app = subprocess.Popen([str(fake), "300"], env=s.env)
    tone = s.scratch / "tone.wav"
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(tone), "synth", "60", "sine", "440", "vol", "0.1"],
                   check=True)
    player = s.play(tone)

    def shown():
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^BrisVale - Meeting$"],
                                     env=s.env, capture_output=True, text=True).stdout.split():
            info = subprocess.run(["xwininfo", "-id", window], env=s.env, capture_output=True, text=True).stdout
            fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
            return tuple(int(fields[k].strip()) for k in (
                "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        return None
    try:
        frame = wait_for("the meeting banner shows", 30, shown, 0.3)
        views = [(BANNER, frame)]
        if (bar_at := bar.frame()) is not None:
            views.append(("main", bar_at))
        c.check("the meeting banner shows the desktop where its page is transparent", screen.check("banner", views))
    finally:
        player.terminate()
        app.terminate()
        player.wait()
        app.wait()


def main(argv: list[str]) -> int:
    s = Session(argv[1], argv[2])
    c = Checks()
    bar = bar_run.Bar(s, None)
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    try:
        s.start_helpers()
        screen = Screen(s)
        screen.set_up_desktop()
        s.start_app()
        s.sign_in()
        bar_states(bar, screen, c)
        banner(bar, screen, c)
    except Failed as failure:
        c.check("the run", [str(failure)])
    except Exception:  # noqa: BLE001 - reported as a failed check with its trace
        c.check("the run", [traceback.format_exc()])
    finally:
        s.close(keep=keep)
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    # A display (and D-Bus session) of its own: the compositor, the real pointer and the
    # global shortcuts touch nobody else's screen.
    on_own_display(screen=f"{SCREEN_W}x{SCREEN_H}")
    sys.exit(main(sys.argv))
