#!/usr/bin/env python3
"""The in-app update of a build made with self-update, from the feed to the reopened new
version, in the real application on a virtual X display: the executable is installed in a
scratch folder, signed in against the devserver, and the update back end (feed_proxy.py)
offers a newer release whose archive holds the same executable with its version text
raised (so the reopened program is the new version in everything it reports) and one file
of its own, signed with minisign by the key the build was given, the trusted comment naming
the version.

First the archive is changed after signing, then the feed offers it with a signature made for
another version: prepare_update fails on the signature both times, keeps nothing and
apply_update has nothing to install. Then the signed archive: prepare_update
downloads it, verifies it and keeps it; while a meeting is recorded apply_update refuses
and the app keeps running. After the meeting the update policy offers the version: the
summary window's card says the update is ready (above the first start's welcome tour), and
a real click on its Restart stages it and ends the application; the finishing run moves
the new files in, keeps the replaced executable in "_update/previous" and reopens the
installed version, whose summary window shows again still signed in and says "Updated to
Brisvale" and the new version. Prints one line per check, then "N passed, M failed".

  run.py <brisvale> <brisvale-devserver> <minisign secret key file> <running version>

With BV_SHOTS set to a folder, the restart card, the updated card and the reopened summary
window are saved there as PNG; with BV_KEEP_LOGS set to a folder, the logs are kept there.
"""

from __future__ import annotations

import base64
import json
import os
import shutil
import subprocess
import sys
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "live_meeting_app"))

from app_session import Failed, Session, wait_for  # noqa: E402
from checks import Checks  # noqa: E402
import meeting_run as mr  # noqa: E402


def next_version(version: str) -> str:
    major, minor, patch = version.split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


def write_json(path: Path, value: dict) -> None:
    """Whole or not at all: the update back end may read the file at any moment."""
    part = path.with_name(path.name + ".part")
    part.write_text(json.dumps(value))
    os.replace(part, path)


def raised_executable(executable: Path, running: str, version: str, target: Path) -> None:
    """A copy of `executable` that reports `version` wherever it reported `running`: the build
    holds its version as NUL-ended texts, replaced here by the new one of the same length."""
    old, new = (running + "\0").encode(), (version + "\0").encode()
    data = executable.read_bytes()
    if len(old) != len(new) or old not in data:
        raise Failed(f"cannot make version {version} out of {running}: its text is not in the program")
    target.write_bytes(data.replace(old, new))
    shutil.copymode(executable, target)


def sign(signature: Path, secret_key: Path, archive: Path, version: str) -> str:
    """The base64 of the minisign signature of `archive`, whose trusted comment names the file and the
    version it is the release of (the application installs an archive only for the version it is signed for)."""
    comment = f"file:{archive.name}\tversion:{version}"
    subprocess.run(["minisign", "-S", "-s", str(secret_key), "-m", str(archive), "-x", str(signature), "-t", comment],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return base64.b64encode(signature.read_bytes()).decode()


class Release:
    """The new version's archive, signed for its version, a copy changed after signing, and a signature
    of the same archive made for another version."""

    def __init__(self, root: Path, executable: Path, secret_key: Path, running: str, version: str):
        tree = root / "new-version"
        tree.mkdir()
        raised_executable(executable, running, version, tree / executable.name)
        (tree / "NEW_VERSION.txt").write_text(version + "\n")
        self.version = version
        self.signed = root / f"Brisvale_{version}.app.tar.gz"
        subprocess.run(["tar", "-czf", str(self.signed), "-C", str(tree), "."], check=True)
        self.signature = sign(root / "release.minisig", secret_key, self.signed, version)
        self.tampered = root / "tampered.app.tar.gz"
        self.tampered.write_bytes(self.signed.read_bytes() + b"\0")
        # The same archive signed as the running version: validly signed, but not for the
        # version the feed offers.
        self.mislabelled = sign(root / "mislabelled.minisig", secret_key, self.signed, running)


class UpdateRun:
    def __init__(self, app: Path, devserver: str, secret_key: Path, running: str):
        self.session: Session | None = None
        self.proxy: subprocess.Popen | None = None
        self.root: Path | None = None
        self.install: Path | None = None
        self.app = app
        self.devserver = devserver
        self.secret_key = secret_key
        self.running = running

    def set_up(self) -> None:
        # The installation: a folder the development switches still apply to (a "build"
        # folder beside a CMakeLists.txt), so the copy talks to the devserver and the probe.
        s = Session(str(self.app), self.devserver)
        self.session = s
        self.root = s.scratch / "update"
        self.install = self.root / "checkout" / "build" / "install"
        self.install.mkdir(parents=True)
        (self.root / "checkout" / "CMakeLists.txt").write_text("")
        shutil.copy2(self.app, self.install / self.app.name)
        (self.install / "OLD_VERSION.txt").write_text(self.running + "\n")
        s.app_path = str(self.install / self.app.name)
        self.release = Release(self.root, self.app, self.secret_key, self.running, next_version(self.running))
        s.start_helpers()
        self.archive = self.root / "served.app.tar.gz"
        self.feed = self.root / "feed.json"
        self.policy = self.root / "policy.json"
        self.port_file = self.root / "proxy.port"
        self.proxy = subprocess.Popen([sys.executable, str(HERE / "feed_proxy.py"), s.env["BACKEND_URL"],
                                       str(self.port_file), str(self.feed), str(self.archive), str(self.policy)])
        port = wait_for("the update back end listens", 10, lambda: self.port_file.exists() and self.port_file.read_text())
        base = f"http://127.0.0.1:{port}"
        self.download_url = f"{base}/dl/Brisvale_{self.release.version}.dmg"
        self.write_feed(self.release.signature)
        s.env["BACKEND_URL"] = base
        s.env["BRISVALE_GOOGLE_API_URL"] = base

    def write_feed(self, signature: str) -> None:
        """The feed offers the new version with `signature`."""
        write_json(self.feed, {
            "version": self.release.version, "notes": "A newer version.", "pub_date": "2026-12-19T12:00:00Z",
            "url": self.download_url, "signature": signature})

    def offer_update(self) -> None:
        """From now on the update policy says the new version is available."""
        write_json(self.policy, {
            "updateAvailable": True, "latestVersion": self.release.version, "mandatory": False, "silent": False,
            "notes": "A newer version.", "currentVersion": self.running, "downloadUrl": self.download_url,
            "reloginRequiredVersion": None})

    def updates_folder(self) -> list[str]:
        folder = Path(self.session.env["XDG_CONFIG_HOME"]) / "io.brisvale.brisvale" / "updates"
        return sorted(os.listdir(folder)) if folder.is_dir() else []

    def installed(self) -> list[str]:
        return sorted(os.listdir(self.install))

    def hits(self) -> list[str]:
        path = Path(str(self.port_file) + ".hits")
        return path.read_text().splitlines() if path.exists() else []

    def invoke_error(self, command: str) -> str:
        try:
            self.session.invoke(command, {})
        except Failed as failure:
            return str(failure)
        return ""

    def close(self, keep: Path | None) -> None:
        if self.proxy is not None:
            self.proxy.terminate()
            self.proxy.wait()
        if self.session is not None:
            for pid in self.other_processes(-1) if self.install is not None else []:
                try:
                    os.kill(pid, 15)
                except ProcessLookupError:
                    pass
            self.session.close(keep=keep)

    def other_processes(self, known: int) -> list[int]:
        """The running copies of the installed executable other than process `known`."""
        out = subprocess.run(["pgrep", "-f", str(self.install / self.app.name)], capture_output=True, text=True)
        return [int(p) for p in out.stdout.split() if int(p) != known]


def refused_release(u: UpdateRun, c: Checks) -> None:
    shutil.copy(u.release.tampered, u.archive)
    failure = u.invoke_error("prepare_update")
    c.check("an archive changed after signing fails prepare_update on its signature",
            [] if "signature" in failure else [failure or "it succeeded"])
    c.check("the refused archive is not kept", [] if not u.updates_folder() else [u.updates_folder()])
    shutil.copy(u.release.signed, u.archive)
    u.write_feed(u.release.mislabelled)
    failure = u.invoke_error("prepare_update")
    c.check("an archive signed for another version than the feed's is refused",
            [] if f"is for version {u.running}, not {u.release.version}" in failure else [failure or "it succeeded"])
    c.check("the mislabelled archive is not kept", [] if not u.updates_folder() else [u.updates_folder()])
    u.write_feed(u.release.signature)
    failure = u.invoke_error("apply_update")
    c.check("apply_update then has nothing to install",
            [] if failure.startswith("apply_update: NOT_READY") else [failure or "it succeeded"])
    c.check("the installation is unchanged",
            [] if u.installed() == sorted(["OLD_VERSION.txt", u.app.name]) else [u.installed()])


def click_restart(s: Session) -> list[str]:
    """A real click on the card's Restart, as a user's: it must reach the card over whatever
    else the window shows (the first start's welcome tour). The card slides in, so it is
    clicked where it has come to rest."""
    centre = ("(() => { const r = document.querySelector('.bv-update-card__restart').getBoundingClientRect();"
              " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
    last = [None]

    def at_rest():
        now = s.eval("summary", centre)
        rested = now == last[0]
        last[0] = now
        return now if rested else None

    x, y = wait_for("the card at rest", 10, at_rest, 0.25)
    frame = s.summary_frame()
    if frame is None:
        return ["the summary window is not on screen"]
    subprocess.run(["xdotool", "mousemove", str(round(frame[0] + x)), str(round(frame[1] + y)), "click", "1"],
                   env=s.env, check=True)
    return []


def installed_release(u: UpdateRun, c: Checks, shots: Path | None) -> None:
    s = u.session
    shutil.copy(u.release.signed, u.archive)
    ready = s.invoke("prepare_update", {})
    c.check(f"prepare_update makes {u.release.version} ready", [] if ready == u.release.version else [ready])
    mr.install_watch(s)
    mr.start_meeting(s)
    failure = u.invoke_error("apply_update")
    c.check("while a meeting is recorded apply_update waits and the app keeps running",
            [] if failure.startswith("apply_update: MEETING_IN_PROGRESS") and s.app.poll() is None
            else [failure or "it succeeded"])
    mr.stop_meeting(s)
    downloads = [h for h in u.hits() if h.startswith("GET /dl/")]
    c.check("the in-app archive is downloaded from the release's address",
            [] if downloads and downloads[-1] == f"GET /dl/Brisvale_{u.release.version}.app.tar.gz" else [downloads])
    v = u.release.version
    c.check("the verified archive and its signature are kept",
            [] if u.updates_folder() == sorted([f"{v}.app.tar.gz", f"{v}.sig"]) else [u.updates_folder()])
    # As a user meets it: the policy offers the version, the summary window's card says the
    # update is ready, and its Restart installs it.
    u.offer_update()
    s.eval("summary", "window.dispatchEvent(new Event('online')), true")
    try:
        card = wait_for("the restart card", 30, lambda: s.eval(
            "summary", "document.querySelector('.bv-update-card')?.innerText ?? ''"), 0.25)
        offered = [] if f"v{v}" in card and "Restart" in card else [card]
    except Failed as failure:
        offered = [str(failure)]
    if not c.check(f"the summary window offers to restart into {v}", offered):
        return
    if shots is not None:
        s.snapshot("summary", shots / "restart-card.png")
    old = s.app
    clicked = click_restart(s)
    if clicked:
        c.check("Restart ends the application", clicked)
        return
    try:
        old.wait(timeout=30)
        ended = [] if old.returncode == 0 else [f"exit status {old.returncode}"]
    except subprocess.TimeoutExpired:
        ended = ["still running after 30 s"]
    c.check("Restart ends the application", ended)
    s.app = None
    try:
        reopened = wait_for("the installed version reopens", 60, lambda: u.other_processes(old.pid), 0.5)
    except Failed as failure:
        c.check("the installed version reopens", [str(failure)])
        return
    previous = u.install / "_update" / "previous"
    c.check("the new version's files are installed and the stage is gone",
            [] if u.installed() == sorted(["NEW_VERSION.txt", "OLD_VERSION.txt", "_update", u.app.name])
            and sorted(os.listdir(u.install / "_update")) == ["previous"] else [u.installed()])
    c.check("the replaced executable is kept in _update/previous",
            [] if previous.is_dir() and sorted(os.listdir(previous)) == [u.app.name] else
            [sorted(os.listdir(previous)) if previous.is_dir() else "no backup folder"])
    try:
        wait_for("the reopened summary window shows", 60,
                 lambda: any(w["label"] == "summary" and w["visible"] for w in s.labels()), 0.5)
        shown = []
    except Failed as failure:
        shown = [str(failure)]
    c.check(f"the reopened version ({len(reopened)} process) shows its summary window", shown)
    updated = f"Updated to Brisvale {v}"
    try:
        wait_for("the updated card", 20, lambda: updated in s.eval("summary", "document.body.innerText"), 0.25)
        told = []
        if shots is not None:
            # The boot splash fades once the window is ready; the picture is what is seen after it.
            wait_for("the boot splash to go", 10,
                     lambda: s.eval("summary", "!document.querySelector('.bv-boot-splash')"), 0.1)
            s.snapshot("summary", shots / "updated-card.png")
    except Failed as failure:
        told = [str(failure)]
    c.check(f'the reopened version says "{updated}"', told)
    try:
        s.invoke("db_get_conversation_summaries", {})
        signed_in = []
    except Failed as failure:
        signed_in = [str(failure)]
    c.check("the reopened version is still signed in: it reads the user's meetings", signed_in)
    if shots is not None:
        s.snapshot("summary", shots / "reopened.png")


def main(argv: list[str]) -> int:
    app, devserver, secret_key, running = Path(argv[1]), argv[2], Path(argv[3]), argv[4]
    shots = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
    if shots is not None:
        shots.mkdir(parents=True, exist_ok=True)
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    c = Checks()
    u = UpdateRun(app, devserver, secret_key, running)
    try:
        u.set_up()
        u.session.start_app()
        u.session.sign_in()
        c.check("the app signs in against the devserver", True)
        c.check("this build updates itself", u.session.invoke("self_update_supported", {}) is True)
        refused_release(u, c)
        installed_release(u, c, shots)
    except Failed as failure:
        c.check("the run", [str(failure)])
    except Exception:  # noqa: BLE001 - reported as a failed check with its trace
        c.check("the run", [traceback.format_exc()])
    finally:
        u.close(keep)
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
