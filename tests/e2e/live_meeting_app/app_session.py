"""The real application on a virtual X display with its own sound server and the
devserver: the scratch folders, a private PulseAudio (a null sink as the default output,
whose monitor is the system audio, and a null source as the microphone), the devserver,
the app started (and killed) with its page probe, the browser sign-in, global shortcuts,
and reading the assist bar's page through the probe.
"""

from __future__ import annotations

import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[2]
APP_ID = "io.brisvale.brisvale"
USER_ID = "dev-user-1"  # the devserver's default account

# The global shortcuts the runs press: the interface's defaults, which it hands the back
# end on a first start (no shortcuts file yet).
MEETING_KEYS = "ctrl+alt+m"
BAR_KEYS = "ctrl+alt+backslash"
DEFAULT_BINDINGS = {"system_audio": "ctrl+alt+m", "toggle_window": "ctrl+alt+backslash"}

PULSE_CONFIG = """load-module module-native-protocol-unix
load-module module-null-sink sink_name=brisvale_a rate=48000 channels=2
load-module module-null-source source_name=brisvale_mic rate=48000 channels=1
set-default-sink brisvale_a
set-default-source brisvale_mic
"""


def _load_probe():
    spec = importlib.util.spec_from_file_location("bv_probe", REPO / "tools" / "probe.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Failed(Exception):
    """A step the rest of the run cannot go on without."""


def on_own_display(session_bus: bool = True, screen: str = "1600x1000") -> None:
    """Runs this script again under a virtual X display of its own (the windows it
    clicks, the keys it sends and the global shortcuts are nobody else's) and, with
    `session_bus`, a D-Bus session of its own; returns at once when it already runs so."""
    if os.environ.get("BV_OWN_DISPLAY") == "1":
        return
    os.environ["BV_OWN_DISPLAY"] = "1"
    bus = ["dbus-run-session", "--"] if session_bus else []
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24 -nolisten tcp", *bus,
                           sys.executable, *sys.argv])


def wait_for(what: str, limit_s: float, check, step_s: float = 0.1):
    """Calls `check` until it answers something truthy, which is returned."""
    deadline = time.monotonic() + limit_s
    while True:
        try:
            value = check()
        except Exception:  # noqa: BLE001 - a check that cannot answer yet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out: {what}")
        time.sleep(step_s)


class Session:
    def __init__(self, app: str, devserver: str):
        self.app_path = app
        self.devserver_path = devserver
        self.scratch = Path(tempfile.mkdtemp(prefix="bv-live-app."))
        self.env = dict(os.environ)
        self.helpers: list[subprocess.Popen] = []
        self.app: subprocess.Popen | None = None
        self.app_runs = 0
        self.pulse_pid: int | None = None
        self.probe = _load_probe() if (REPO / "tools" / "probe.py").exists() else None
        self._set_up_env()

    # --- set-up ---------------------------------------------------------------------

    def _set_up_env(self) -> None:
        s = self.scratch
        e = self.env
        for key in ("PULSE_SERVER", "ORT_DYLIB_PATH", "BRISVALE_PROFILE_ROOT"):
            e.pop(key, None)
        e.update(
            HOME=str(s / "home"), XDG_CONFIG_HOME=str(s / "config"), XDG_DATA_HOME=str(s / "data"),
            XDG_CACHE_HOME=str(s / "cache"), XDG_RUNTIME_DIR=str(s / "runtime"), TMPDIR=str(s / "tmp"),
            BRISVALE_DEV_CREDENTIAL_STORE="file", BRISVALE_LOG="1", GDK_BACKEND="x11",
            BRISVALE_PROBE_SOCKET=str(s / "runtime" / "probe.sock"),
            PATH=f"{s / 'bin'}:{e.get('PATH', '/usr/bin:/bin')}",
        )
        for name in ("home", "config", "data", "cache", "tmp", "bin"):
            (s / name).mkdir()
        (s / "runtime").mkdir(mode=0o700)
        opener = s / "bin" / "xdg-open"
        opener.write_text(f'#!/bin/sh\necho "$1" >> "{s}/opened.txt"\n')
        opener.chmod(0o755)
        (s / "tmp" / "brisvale-harness").mkdir(mode=0o700)

    def start_helpers(self) -> None:
        s = self.scratch
        (s / "test.pa").write_text(PULSE_CONFIG)
        self._start_pulse()
        self.helpers.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        port_file = s / "port"
        with open(s / "devserver.log", "wb") as log:
            self.helpers.append(subprocess.Popen([self.devserver_path, "--port", "0", "--port-file",
                                                  str(port_file)], env=self.env, stdout=log, stderr=log))
        port = wait_for("the devserver starts", 10, lambda: port_file.read_text().strip())
        self.env["BACKEND_URL"] = f"http://127.0.0.1:{port}"
        # The devserver also stands in for Google Calendar, as tools/run.sh sets it up.
        self.env["BRISVALE_GOOGLE_API_URL"] = self.env["BACKEND_URL"]

    def _start_pulse(self) -> None:
        s = self.scratch
        pulse_env = {k: v for k, v in self.env.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
        subprocess.run(["pulseaudio", "-n", "-F", str(s / "test.pa"), "--exit-idle-time=-1",
                        "--daemonize=yes", f"--log-target=file:{s / 'pulse.log'}"],
                       env=pulse_env, check=True)
        self.pulse_pid = int((s / "runtime" / "pulse" / "pid").read_text().strip())
        wait_for("the sound server answers", 10, lambda: self.run_quiet(["pactl", "info"]))

    def _stop_pulse(self) -> None:
        if self.pulse_pid is None:
            return
        try:
            os.kill(self.pulse_pid, signal.SIGTERM)
            for _ in range(50):
                os.kill(self.pulse_pid, 0)
                time.sleep(0.1)
        except ProcessLookupError:
            pass
        self.pulse_pid = None

    def restart_pulse(self) -> None:
        """Stops the sound server and starts it again on the same socket, as a user's
        desktop restarts its sound service."""
        self._stop_pulse()
        self._start_pulse()

    def run_quiet(self, argv: list[str]) -> bool:
        return subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    # --- the application ------------------------------------------------------------

    def start_app(self) -> None:
        self.app_runs += 1
        self.app_log = self.scratch / f"app{self.app_runs}.log"
        with open(self.app_log, "wb") as log:
            self.app = subprocess.Popen([self.app_path], env=self.env, stdout=log, stderr=log)
        wait_for("the page probe answers", 30, lambda: self.labels())

    def kill_app(self) -> None:
        """kill -9: nothing of the app's own shutdown runs."""
        assert self.app is not None
        self.app.send_signal(signal.SIGKILL)
        self.app.wait()
        self.app = None
        sock = Path(self.env["BRISVALE_PROBE_SOCKET"])
        if sock.exists():
            sock.unlink()

    def quit_app(self) -> None:
        if self.app is None:
            return
        self.app.terminate()
        try:
            self.app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        self.app = None

    def log_text(self) -> str:
        return self.app_log.read_text(errors="replace")

    # --- the page probe --------------------------------------------------------------

    def call(self, request: dict, timeout: float = 30.0) -> dict:
        return self.probe.call(self.env["BRISVALE_PROBE_SOCKET"], request, timeout)

    def labels(self):
        return self.call({"op": "labels"}, 5)["windows"]

    def eval(self, label: str, script: str, timeout: float = 30.0):
        return self.call({"op": "eval", "label": label, "script": script}, timeout)["value"]

    def snapshot(self, label: str, out: Path) -> None:
        import base64

        reply = self.call({"op": "snapshot", "label": label})
        out.write_bytes(base64.b64decode(reply["png"]))

    def invoke(self, command: str, args: dict, label: str = "main"):
        """A command called from the page, as the interface calls it; raises on an error answer."""
        script = (
            f"fetch('ipc://localhost/' + encodeURIComponent({json.dumps(command)}), "
            "{method: 'POST', headers: {'Content-Type': 'application/json'}, "
            f"body: JSON.stringify({json.dumps(args)})}})"
            ".then(async r => ({status: r.status, body: await r.text()}))"
        )
        reply = self.eval(label, script)
        if reply["status"] != 200:
            raise Failed(f"{command}: {reply['body']}")
        return json.loads(reply["body"])

    # --- sign-in and keys --------------------------------------------------------------

    def summary_window(self) -> str:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^BrisVale$"], env=self.env,
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else ""

    def summary_frame(self) -> tuple[int, int, int, int] | None:
        """The summary window's place on screen (x, y, width, height) while it shows: the
        widest visible window of that title (the assist bar shares it)."""
        frames = []
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^BrisVale$"], env=self.env,
                                     capture_output=True, text=True).stdout.split():
            info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
            fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
            try:
                frames.append(tuple(int(fields[k].strip()) for k in (
                    "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")))
            except (KeyError, ValueError):
                continue
        wide = [f for f in frames if f[2] >= 900]
        return max(wide, key=lambda f: f[2]) if wide else None

    def screen_size(self) -> tuple[int, int]:
        out = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True, text=True).stdout
        width, height = out.split()
        return int(width), int(height)

    def start_sign_in(self) -> subprocess.Popen:
        """Clicks Continue in the summary window and has headless Chromium continue on the
        devserver's sign-in page. The browser is returned while it waits for the app to
        finish: it prints the address and text of the page it ends on and exits 0 when
        that is the devserver's "opening" page (a signed-in app), 1 on its error page."""
        window = wait_for("the summary window shows", 30, self.summary_window)
        opened = self.scratch / "opened.txt"
        earlier = len(opened.read_text().splitlines()) if opened.exists() else 0
        # The sign-in screen's Continue button: left column, below the heading.
        time.sleep(1.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, "229", "463", "click", "1"],
                       env=self.env, check=True)
        address = wait_for("the app opens the sign-in page", 15,
                           lambda: opened.exists() and (opened.read_text().splitlines()[earlier:] or [""])[0])
        return subprocess.Popen(["node", str(REPO / "tests" / "e2e" / "ui_shell_app" / "continue.mjs"), address],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def sign_in(self) -> None:
        browser = self.start_sign_in()
        said, _ = browser.communicate(timeout=60)
        if browser.returncode != 0:
            raise Failed("the devserver's page completes the sign-in: " + said)
        wait_for("the sign-in succeeds", 20, lambda: "sign_in_with_browser: success" in self.log_text())
        wait_for("the assist bar registers the shortcuts", 30, self.registered_shortcuts)

    def shortcuts_file(self) -> Path:
        return self.scratch / "config" / APP_ID / "shortcuts.json"

    def registered_shortcuts(self) -> dict[str, str]:
        """The enabled bindings of the back end's shortcuts file, once the meeting and bar
        keys are registered."""
        if not self.shortcuts_file().exists():
            return {}
        log = self.log_text()
        if not all(f"Registered shortcut: {action} -> {key}" in log for action, key in DEFAULT_BINDINGS.items()):
            return {}
        bindings = json.loads(self.shortcuts_file().read_text())["bindings"]
        return {action: b["key"] for action, b in bindings.items() if b["enabled"]}

    def press(self, keys: str) -> None:
        subprocess.run(["xdotool", "key", keys], env=self.env, check=True)

    # --- the sound ---------------------------------------------------------------------

    def play(self, wav: Path) -> subprocess.Popen:
        # A short playback buffer: the sound reaches the sink (and its monitor) as it is
        # played, not up to two seconds later.
        return subprocess.Popen(["paplay", "--device=brisvale_a", "--latency-msec=20", str(wav)], env=self.env)

    # --- files of the signed-in user ---------------------------------------------------

    def profile_dir(self) -> Path:
        return self.scratch / "config" / APP_ID / "profiles" / USER_ID

    def spool_files(self) -> dict[str, dict]:
        folder = self.profile_dir() / "spool"
        if not folder.is_dir():
            return {}
        return {p.stem: json.loads(p.read_text()) for p in folder.glob("*.json")}

    def spooled_entries(self) -> list[dict]:
        """The transcript entries of every spooled meeting (a spool file is the meeting
        object the interface sent)."""
        return [e for meeting in self.spool_files().values() for e in meeting.get("entries", [])]

    def set_append_failure(self, on: bool) -> None:
        switch = self.scratch / "tmp" / "brisvale-harness" / "fail-transcript-append"
        if on:
            switch.write_text("live meeting run\n")
        elif switch.exists():
            switch.unlink()

    # --- clean-up ----------------------------------------------------------------------

    def close(self, keep: Path | None = None) -> None:
        if self.app is not None:
            self.app.kill()
            self.app.wait()
        for proc in self.helpers:
            proc.terminate()
        for proc in self.helpers:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        self._stop_pulse()
        if keep is not None:
            keep.mkdir(parents=True, exist_ok=True)
            for log in self.scratch.glob("*.log"):
                shutil.copy(log, keep / log.name)
        for _ in range(3):
            shutil.rmtree(self.scratch, ignore_errors=True)
            if not self.scratch.exists():
                break
            time.sleep(1)
