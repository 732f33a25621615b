#!/usr/bin/env python3
"""Signing in to the real application while the desktop's keyring is not ready, on a
virtual X display against the devserver. The tokens go to the Secret Service (the
development file store is off), on a D-Bus session bus of the run's own whose GNOME
Keyring has no default collection, as on a fresh account without a login keyring.

With a prompter (the bus hands the services it starts, gcr-prompter among them, the
display) the sign-in raises the keyring's prompt for the new keyring's password, which
the run answers with xdotool as a user would. The sign-in succeeds, the tokens and the
database key are items of the new default keyring under the attributes the app looks
them up by, and a restarted app is still signed in without being asked again.

Without one (the bus has no display, so no prompt can be shown) the sign-in fails and the
sign-in screen shows a message in plain words that says what to create. It is still there
well after an ordinary toast raised beside it has gone, and goes with its close button.

Neither case leaves a token anywhere in the clear. Prints one line per check, then
"N passed, M failed".

  run.py <brisvale> <brisvale-devserver>

With BV_SHOTS set to a folder, the keyring's prompt and the message are saved there as
PNG; with BV_KEEP_LOGS set to a folder, the logs are kept there.
"""

from __future__ import annotations

import hashlib
import json
import os
import re
import subprocess
import sys
import time
import traceback
from contextlib import contextmanager
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "live_meeting_app"))

from app_session import USER_ID, Failed, Session, on_own_display, wait_for  # noqa: E402
from checks import Checks  # noqa: E402

KEYRING_TITLE = "Your keyring isn't ready"
KEYRING_TEXT = (
    "Brisvale keeps your sign-in in your desktop's keyring, but there is no default keyring and "
    "none was created. Create one (for example in Passwords and Keys) and make it the default, "
    "then sign in again.")
TOKENS_ITEM = "google_oauth_tokens"
DB_KEY_ITEM = "google_oauth_tokens_dek"
NEW_KEYRING_PASSWORD = "new keyring pw"
# The devserver's tokens: "access-" or "refresh-" and 32 random bytes in base64url.
TOKEN = re.compile(rb"(?:access|refresh)-[A-Za-z0-9_-]{43}")
# An ordinary toast lasts 3 s; the keyring message is checked twice as long after it showed.
PERSISTENT_CHECK_S = 6.0


class PrivateKeyring:
    """A D-Bus session bus of the run's own with a GNOME Keyring on it that has no
    collection but the session's: no default collection. With `prompter` the bus passes
    the services it starts the X display (and its authority), so gcr-prompter can show
    the keyring's prompts; without it they have none and every prompt fails at once."""

    def __init__(self, root: Path, env: dict[str, str], prompter: bool):
        self.root = root
        self.bus_env = {k: v for k, v in env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        self.display = {k: env[k] for k in ("DISPLAY", "XAUTHORITY") if k in env}
        if not prompter:
            for key in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
                self.bus_env.pop(key, None)
        self.bus: subprocess.Popen | None = None
        self.keyring: subprocess.Popen | None = None
        self.address = ""
        self.log = open(root.parent / "keyring.log", "wb")

    def start(self) -> None:
        for name in ("home", "data"):
            (self.root / name).mkdir(parents=True)
        (self.root / "run").mkdir(mode=0o700)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                    env=self.bus_env, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise Failed("the private bus printed no address")
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--components=secrets", "--foreground"],
            env=dict(self.bus_env, HOME=str(self.root / "home"), XDG_DATA_HOME=str(self.root / "data"),
                     XDG_RUNTIME_DIR=str(self.root / "run"), DBUS_SESSION_BUS_ADDRESS=self.address),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        waited = subprocess.run(["gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"],
                                env=self.client_env(), capture_output=True, text=True)
        if waited.returncode != 0:
            raise Failed("the keyring did not appear on the private bus: " + waited.stderr)

    def hand_display(self) -> None:
        """Hands the bus the X display (and its authority) for the services it starts
        from now on, as a desktop session does once it is up."""
        self.call_bus("org.freedesktop.DBus.UpdateActivationEnvironment",
                      json.dumps(self.display).replace('"', "'"))

    def client_env(self) -> dict[str, str]:
        return dict(self.bus_env, DBUS_SESSION_BUS_ADDRESS=self.address)

    def default_collection(self) -> str:
        """The object path the "default" alias names; "/" for none."""
        out = self.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "default")
        found = re.search(r"objectpath '([^']*)'", out)
        if found is None:
            raise Failed(f"ReadAlias answered {out!r}")
        return found.group(1)

    def call_bus(self, method: str, *args: str) -> str:
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", method, *args], env=self.client_env(),
                              capture_output=True, text=True, check=True).stdout

    def call(self, path: str, method: str, *args: str) -> str:
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                               path, "--method", method, *args], env=self.client_env(), capture_output=True,
                              text=True, check=True).stdout

    def label(self, collection: str) -> str:
        out = self.call(collection, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection",
                        "Label")
        found = re.search(r"<'([^']*)'>", out)
        return found.group(1) if found else out

    def items(self, service: str, account: str) -> int:
        """How many items in any collection have these two attributes (secret-tool)."""
        out = subprocess.run(["secret-tool", "search", "--all", "service", service, "account", account],
                             env=self.client_env(), capture_output=True, text=True, check=True)
        return sum(1 for line in (out.stdout + out.stderr).splitlines() if line.startswith("["))

    def items_in(self, collection: str, service: str, account: str) -> list[str]:
        """The object paths of the items of `collection` with these two attributes."""
        out = self.call(collection, "org.freedesktop.Secret.Collection.SearchItems",
                        json.dumps({"service": service, "account": account}).replace('"', "'"))
        return re.findall(r"'(/[^']*)'", out)

    def lookup(self, service: str, account: str) -> dict:
        """The item's secret (secret-tool lookup) read as a JSON object; empty when there
        is no item or its secret is not one."""
        text = subprocess.run(["secret-tool", "lookup", "service", service, "account", account],
                              env=self.client_env(), capture_output=True, text=True).stdout
        try:
            value = json.loads(text)
        except json.JSONDecodeError:
            return {}
        return value if isinstance(value, dict) else {}

    def stop(self) -> None:
        for proc in (self.keyring, self.bus):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.bus is not None:
            self.bus.stdout.close()
        self.log.close()


# --- the session -------------------------------------------------------------------------


@contextmanager
def keyring_session(app: str, devserver: str, c: Checks, case: str, prompter: bool, keep: Path | None):
    """The app started on a private keyring's bus (see PrivateKeyring), stopped with
    everything else when the block ends; with `keep`, the logs go to keep/<case>."""
    s = Session(app, devserver)
    # The tokens go where they go on a user's desktop: the Secret Service.
    s.env.pop("BRISVALE_DEV_CREDENTIAL_STORE", None)
    keyring = PrivateKeyring(s.scratch / "keyring", s.env, prompter)
    try:
        keyring.start()
        s.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        c.check(f"{case}: the private keyring starts with no default collection",
                keyring.default_collection() == "/")
        s.start_helpers()
        s.start_app()
        yield s, keyring
    finally:
        keyring.stop()
        s.close(keep=keep / case.replace(" ", "-") if keep else None)


def service_name(s: Session) -> str:
    """The service attribute of the app's items for the devserver's address."""
    digest = hashlib.sha256(s.env["BACKEND_URL"].rstrip("/").encode()).hexdigest()
    return f"io.brisvale.brisvale.{digest[:8]}"


def waited(what: str, limit_s: float, check, step_s: float = 0.1) -> list[str]:
    """No problem once `check` answers something truthy within the limit, else the
    time-out."""
    try:
        wait_for(what, limit_s, check, step_s)
        return []
    except Failed as failure:
        return [str(failure)]


def page_text(s: Session) -> str:
    return s.eval("summary", "document.body.innerText")


def signed_in(s: Session) -> bool:
    text = page_text(s)
    return "Recent meetings" in text and "Welcome to BrisVale" not in text


def prompt_windows(s: Session) -> list[str]:
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"], env=s.env,
                          capture_output=True, text=True).stdout.split()


def screenshot(s: Session, out: Path) -> None:
    subprocess.run(["import", "-window", "root", str(out)], env=s.env, check=True)


def answer_prompt(s: Session, password: str, shots: Path | None) -> None:
    """Waits for the prompter's dialog, focuses it, types the new keyring's password,
    Tab, the password again and Return, as a user would."""
    window = wait_for("the keyring's prompt shows", 30, lambda: (prompt_windows(s) or [None])[0], 0.1)
    wait_for("the prompt takes the focus", 10, lambda: subprocess.run(
        ["xdotool", "windowfocus", "--sync", window], env=s.env, capture_output=True, timeout=5).returncode == 0)
    if shots is not None:
        screenshot(s, shots / "keyring-prompt.png")
    for keys in (["type", "--delay", "20", password], ["key", "Tab"], ["type", "--delay", "20", password],
                 ["key", "Return"]):
        subprocess.run(["xdotool", *keys], env=s.env, check=True)


def nothing_in_the_clear(s: Session, secrets: list[str]) -> list[str]:
    """No token (the devserver's token pattern, and each of `secrets`) in any file of the
    run (the app's folders, the logs, the keyring's files), no development store file,
    and the development store never chosen."""
    problems = []
    needles = [x.encode() for x in secrets if x]
    for path in sorted(s.scratch.rglob("*")):
        if not path.is_file():
            continue
        if path.name == "credentials.json":
            problems.append(f"a development store file: {path.relative_to(s.scratch)}")
        try:
            data = path.read_bytes()
        except OSError:
            continue
        if TOKEN.search(data) or any(n in data for n in needles):
            problems.append(f"a token in the clear in {path.relative_to(s.scratch)}")
    for log in s.scratch.glob("app*.log"):
        if "store=file (dev)" in log.read_text(errors="replace"):
            problems.append(f"{log.name}: the development file store was chosen")
    return problems


# --- the toasts of the summary window -----------------------------------------------------

TOASTS_SCRIPT = """(() => [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .map((t) => {
    const close = t.querySelector('[data-close-button]');
    const r = close ? close.getBoundingClientRect() : null;
    return { title: t.querySelector('[data-title]')?.textContent ?? '',
             description: t.querySelector('[data-description]')?.textContent ?? '',
             type: t.getAttribute('data-type'),
             close: r && r.width > 0 ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null };
  }))()"""


def toasts(s: Session) -> list[dict]:
    return s.eval("summary", TOASTS_SCRIPT)


def toast_titled(s: Session, title: str) -> dict | None:
    return next((t for t in toasts(s) if t["title"] == title), None)


def raise_ordinary_toast(s: Session, title: str) -> None:
    """A toast as the back end sends one, with the ordinary lifetime."""
    event = json.dumps({"event": "brisvale:app-toast",
                        "payload": {"title": title, "description": "An ordinary toast.", "variant": "info"}})
    s.eval("summary", f"(window.__BV__.ev({json.dumps(event)}), true)")


def click_in_summary(s: Session, at: list[int]) -> None:
    x, y, _, _ = wait_for("the summary window's place on screen", 10, s.summary_frame)
    subprocess.run(["xdotool", "mousemove", str(x + at[0]), str(y + at[1]), "click", "1"], env=s.env, check=True)


# --- the two cases -------------------------------------------------------------------------


def prompted_sign_in(s: Session, c: Checks, attempt: str, shots: Path | None) -> None:
    """A sign-in that raises the keyring's prompt for a new keyring, answered as a user
    would; then the app is signed in."""
    browser = s.start_sign_in()
    # The browser waits on the app's answer while the app waits on the prompt.
    try:
        answer_prompt(s, NEW_KEYRING_PASSWORD, shots)
        answered = []
    except Failed as failure:
        answered = [str(failure)]
    c.check(f"{attempt}: the sign-in raises the keyring's prompt for a new keyring, answered with a "
            "password twice", answered)
    said, _ = browser.communicate(timeout=60)
    c.check(f"{attempt}: the devserver's page completes the sign-in", [] if browser.returncode == 0 else [said])
    c.check(f"{attempt}: the sign-in succeeds and the summary window shows the signed-in content",
            waited("the sign-in succeeds", 20, lambda: "sign_in_with_browser: success" in s.log_text())
            or waited("the summary window shows the signed-in content", 20, lambda: signed_in(s), 0.25))
    c.check(f"{attempt}: the app's log says the default keyring was created",
            "[secret-service] default collection created" in s.log_text())


def failed_sign_in(s: Session, c: Checks, attempt: str) -> dict | None:
    """A sign-in that cannot keep its tokens: the devserver's page says it failed and the
    sign-in screen shows the keyring message, which is returned."""
    browser = s.start_sign_in()
    said, _ = browser.communicate(timeout=60)
    c.check(f"{attempt}: the devserver's page says the sign-in failed",
            [] if browser.returncode == 1 and "error=sign_in_failed" in said.split("\n")[0] else [said[:300]])
    try:
        message = wait_for("the keyring message shows", 20, lambda: toast_titled(s, KEYRING_TITLE), 0.1)
    except Failed as failure:
        c.check(f'{attempt}: the sign-in screen shows the error "{KEYRING_TITLE}"', [str(failure)])
        return None
    c.check(f'{attempt}: the sign-in screen shows the error "{KEYRING_TITLE}" with the plain text',
            [] if message["description"] == KEYRING_TEXT and message["type"] == "error" else [message])
    c.check(f"{attempt}: the app stays signed out", "Welcome to BrisVale" in page_text(s))
    return message


def with_prompter(app: str, devserver: str, c: Checks, shots: Path | None, keep: Path | None) -> None:
    with keyring_session(app, devserver, c, "with a prompter", True, keep) as (s, keyring):
        prompted_sign_in(s, c, "with a prompter", shots)

        default = keyring.default_collection()
        c.check('the keyring has a default collection now, labelled "Login"',
                [] if default != "/" and keyring.label(default) == "Login" else [default])
        service = service_name(s)
        count = keyring.items(service, TOKENS_ITEM)
        inside = keyring.items_in(default, service, TOKENS_ITEM) if default != "/" else []
        where = [] if count == 1 and len(inside) == 1 else [f"{count} items, {len(inside)} in {default}"]
        c.check(f'the tokens are one item of the new default keyring (service "{service}", account '
                f'"{TOKENS_ITEM}")', where)
        # Failures name the fields found, never their values.
        record = keyring.lookup(service, TOKENS_ITEM)
        secrets = [v for v in record.values() if isinstance(v, str) and TOKEN.fullmatch(v.encode())]
        c.check("the item holds the signed-in user's record with its access and refresh tokens",
                [] if record.get("user_id") == USER_ID and len(secrets) >= 2 else [f"fields {sorted(record)}"])
        db_key = keyring.lookup(service, DB_KEY_ITEM)
        c.check("the database key is an item of the same keyring, bound to the user",
                [] if db_key.get("user_id") == USER_ID and db_key.get("dek") else [f"fields {sorted(db_key)}"])
        files = list((keyring.root / "data" / "keyrings").glob("*.keyring"))
        c.check("the new keyring is kept on disk by the keyring", [] if files else ["no keyring file"])

        s.quit_app()
        s.start_app()
        try:
            wait_for("the restarted app is signed in", 30, lambda: signed_in(s), 0.25)
            s.invoke("db_get_conversation_summaries", {}, label="summary")
            restarted = [] if not prompt_windows(s) else ["a keyring prompt showed"]
        except Failed as failure:
            restarted = [str(failure)]
        c.check("a restarted app is still signed in from the keyring, without a prompt", restarted)
        s.quit_app()
        c.check("with a prompter: no token anywhere in the clear",
                nothing_in_the_clear(s, secrets + [db_key.get("dek", "")]))


def without_prompter(app: str, devserver: str, c: Checks, shots: Path | None, keep: Path | None) -> None:
    with keyring_session(app, devserver, c, "without a prompter", False, keep) as (s, keyring):
        message = failed_sign_in(s, c, "without a prompter")
        if message is None:
            return
        shown_at = time.monotonic()

        # An ordinary toast raised beside it goes in its 3 s; the message stays.
        raise_ordinary_toast(s, "An ordinary toast")
        c.check("an ordinary toast raised beside it goes by itself",
                waited("the ordinary toast shows", 5, lambda: toast_titled(s, "An ordinary toast"))
                or waited("the ordinary toast goes", 15, lambda: toast_titled(s, "An ordinary toast") is None, 0.25))
        # Waiting is the check here: the message must outlast an ordinary toast's lifetime.
        time.sleep(max(0.0, shown_at + PERSISTENT_CHECK_S - time.monotonic()))
        still = toast_titled(s, KEYRING_TITLE)
        c.check(f"the message is still there {PERSISTENT_CHECK_S:.0f} s after it showed",
                [] if still is not None and still["description"] == KEYRING_TEXT else [still])
        if shots is not None:
            s.snapshot("summary", shots / "keyring-message.png")
            screenshot(s, shots / "keyring-message-screen.png")

        close = (still or {}).get("close")
        if close is None:
            c.check("the message's close button dismisses it", ["no close button"])
        else:
            click_in_summary(s, close)
            c.check("the message's close button dismisses it",
                    waited("the message goes", 10, lambda: toast_titled(s, KEYRING_TITLE) is None))

        c.check("nothing was stored in the keyring",
                [] if keyring.default_collection() == "/" and keyring.items(service_name(s), TOKENS_ITEM) == 0
                else ["an item or a default collection"])
        c.check("the app's log says why the keyring could not be created",
                "[secret-service] default collection not created" in s.log_text())

        # Signing in again while nothing changed fails the same way, and the message is
        # back. Left open, it must not outlive the sign-in that works once the session
        # bus can start the prompter (as a desktop session hands its display to the bus).
        if failed_sign_in(s, c, "a second sign-in without a prompter") is not None:
            keyring.hand_display()
            prompted_sign_in(s, c, "once the bus can start the prompter", None)
            c.check("once signed in, the keyring message left open is gone",
                    waited("the message goes", 5, lambda: toast_titled(s, KEYRING_TITLE) is None))

        s.quit_app()
        c.check("without a prompter: no token anywhere in the clear, the development store unused",
                nothing_in_the_clear(s, []))


def main(argv: list[str]) -> int:
    app, devserver = argv[1], argv[2]
    shots = Path(os.environ["BV_SHOTS"]) if os.environ.get("BV_SHOTS") else None
    if shots is not None:
        shots.mkdir(parents=True, exist_ok=True)
    keep = Path(os.environ["BV_KEEP_LOGS"]) if os.environ.get("BV_KEEP_LOGS") else None
    c = Checks()
    for case in (with_prompter, without_prompter):
        try:
            case(app, devserver, c, shots, keep)
        except Failed as failure:
            c.check(case.__name__.replace("_", " "), [str(failure)])
        except Exception:  # noqa: BLE001 - reported as a failed check with its trace
            c.check(case.__name__.replace("_", " "), [traceback.format_exc()])
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    # Each case starts a session bus of its own.
    on_own_display(session_bus=False)
    sys.exit(main(sys.argv))
