// The "Set up your Mac" panel: one permission at a time, with a mock-up of what macOS
// shows next, until the user continues or skips.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import type { PermissionEntry } from "./catalogue";
import { addedByHand, catalogue, tiers } from "./catalogue";
import type { PanelEnd } from "./gate";
import { pollPermissionStatus } from "./gate";
import { createPanelModel } from "./panel-model";
import { allowedIn, goesToSettings, isAllowed, nextMissing, requiredAllowed, stateOf, statusText } from "./rules";

export function SetupPanel({ onEnd }: { onEnd: (end: PanelEnd) => void }) {
  const shell = useShell();
  const model = useMemo(
    () =>
      createPanelModel(
        {
          invoke: (cmd, args) => shell.invoke(cmd, args),
          setTimer: (callback, ms) => setTimeout(callback, ms),
          clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
          showErrorToast: (title, text) => void shell.toaster.showError(title, text),
        },
        new Map(),
      ),
    [shell],
  );
  useEffect(() => {
    const poller = pollPermissionStatus(
      {
        invoke: (cmd) => shell.invoke(cmd),
        setInterval: (callback, ms) => setInterval(callback, ms),
        clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
        onFocus: (callback) => {
          window.addEventListener("focus", callback);
          return () => window.removeEventListener("focus", callback);
        },
      },
      (status) => model.setStatus(status),
    );
    model.setPollNow(poller.poll);
    return () => poller.stop();
  }, [model, shell]);
  useEffect(() => () => model.dispose(), [model]);
  const { status, current, asked, pending } = useSyncExternalStore(
    (listener) => model.subscribe(listener),
    () => model.getState(),
  );

  const entry = catalogue[current]!;
  const state = stateOf(status, entry.id);
  const allowed = isAllowed(state);
  const allowedCount = catalogue.filter((e) => allowedIn(status, e)).length;
  const missing = catalogue.length - allowedCount;
  const meetingsReady = requiredAllowed(status);
  const toSettings = goesToSettings(entry, state, asked);
  const next = nextMissing(status, current);
  const nextEntry = next === undefined ? undefined : catalogue[next];
  const needsRestart = catalogue.some((e) => stateOf(status, e.id) === "restart_required");

  const mainButton = () => {
    if (allowed) {
      if (nextEntry !== undefined) {
        return (
          <button type="button" className="bv-button bv-button--primary" onClick={() => model.select(next!)}>
            Next: {nextEntry.title}
          </button>
        );
      }
      if (meetingsReady && needsRestart) {
        return (
          <button
            type="button"
            className="bv-button bv-button--primary"
            onClick={() => {
              onEnd("continue");
              shell.invoke("restart_for_permissions").catch(() => {});
            }}
          >
            Restart &amp; continue
          </button>
        );
      }
      return (
        <button type="button" className="bv-button bv-button--primary" onClick={() => onEnd("continue")}>
          Continue
        </button>
      );
    }
    return (
      <button
        type="button"
        className="bv-button bv-button--primary"
        onClick={() => void model.act(entry)}
        disabled={pending === entry.id}
        aria-busy={pending === entry.id}
      >
        {pending === entry.id && <span className="bv-spinner" aria-hidden="true" />}
        {toSettings ? "Open System Settings" : `Allow ${entry.title}`}
      </button>
    );
  };

  return (
    <main className="bv-setup">
      <aside className="bv-setup__side">
        <h1 className="bv-setup__title">Set up your Mac</h1>
        <p className="bv-muted">A few one-time macOS permissions. About a minute.</p>
        <div className="bv-setup__dots" aria-hidden="true">
          {catalogue.map((e) => (
            <span key={e.id} className={`bv-setup__dot${allowedIn(status, e) ? " bv-setup__dot--on" : ""}`} />
          ))}
        </div>
        <p className="bv-setup__count">
          {allowedCount} of {catalogue.length} allowed
          {meetingsReady ? " · meetings ready" : ""}
        </p>
        <nav aria-label="Permissions">
          {tiers.map((tier) => {
            const inTier = catalogue.filter((e) => e.tier === tier.id);
            return (
              <div key={tier.id} className="bv-setup__tier">
                <p className="bv-setup__tier-title">
                  {tier.title}{" "}
                  <span className="bv-muted">
                    {inTier.filter((e) => allowedIn(status, e)).length}/{inTier.length}
                  </span>
                </p>
                {inTier.map((e) => {
                  const index = catalogue.indexOf(e);
                  return (
                    <button
                      key={e.id}
                      type="button"
                      className={`bv-setup__row${index === current ? " bv-setup__row--current" : ""}`}
                      aria-current={index === current ? "step" : undefined}
                      onClick={() => model.select(index)}
                    >
                      <span>{e.title}</span>
                      <span className="bv-setup__row-status">{statusText(e, stateOf(status, e.id), asked)}</span>
                    </button>
                  );
                })}
              </div>
            );
          })}
        </nav>
      </aside>
      <section className="bv-setup__main" aria-live="polite">
        <p className="bv-setup__step">
          <span className={`bv-badge bv-badge--${entry.tier}`}>{tiers.find((t) => t.id === entry.tier)!.title}</span>
          Step {current + 1} of {catalogue.length} <span className="bv-muted">· {allowedCount} allowed</span>
        </p>
        <h2 className="bv-setup__headline">{entry.headline}</h2>
        <p className="bv-setup__why">{entry.why}</p>
        {allowed ? (
          <p className="bv-setup__allowed">{entry.title} is allowed</p>
        ) : (
          <Mock entry={entry} toSettings={toSettings} acted={asked.has(entry.id)} />
        )}
        {help({ entry, state, toSettings, onReset: () => void model.reset(entry) })}
        <footer className="bv-setup__footer">
          <button type="button" className="bv-link" onClick={() => onEnd(meetingsReady ? "continue" : "skip")}>
            {meetingsReady && missing > 0 ? "Continue without the rest" : "Skip for now"}
          </button>
          <span className="bv-muted">{missing} left</span>
          <span className="bv-setup__spacer" />
          {!allowed && entry.tier !== "required" && nextEntry !== undefined && (
            <button type="button" className="bv-button bv-button--ghost" onClick={() => model.select(next!)}>
              Not now
            </button>
          )}
          {mainButton()}
        </footer>
      </section>
    </main>
  );

  function help(props: { entry: PermissionEntry; state: string; toSettings: boolean; onReset: () => void }) {
    const { entry: e, state: s } = props;
    if (s === "granted") return null;
    if (s === "restart_required") {
      return (
        <div className="bv-setup__help">
          <p>
            <strong>Almost there.</strong> macOS turns on {e.title} after Brisvale quits and reopens.
          </p>
          <button
            type="button"
            className="bv-button"
            onClick={() => void shell.invoke("restart_for_permissions").catch(() => {})}
          >
            Restart now
          </button>
        </div>
      );
    }
    return (
      <div className="bv-setup__help">
        {props.toSettings && (
          <p>
            {s === "denied" && e.kind === "prompt" ? `${e.title} is turned off. ` : ""}
            Turn on <strong>Brisvale</strong> in System Settings → Privacy &amp; Security → {e.pane}. This screen
            updates by itself.
          </p>
        )}
        {props.toSettings && e.id !== "notifications" && (
          <button
            type="button"
            className="bv-button bv-button--ghost"
            title="Switched it on but it still shows off? This removes Brisvale's old entry and asks again."
            onClick={props.onReset}
          >
            {e.id === "microphone" ? "Ask again (restarts Brisvale)" : "Ask me again"}
          </button>
        )}
        {props.toSettings && addedByHand.has(e.id) && (
          <p>
            Don't see Brisvale in the list?{" "}
            <button
              type="button"
              className="bv-link"
              onClick={() => void shell.invoke("reveal_app_in_finder").catch(() => {})}
            >
              Show Brisvale in Finder
            </button>
            , then drag it into the list (or click + and pick it) and switch it on.
          </p>
        )}
        <ul className="bv-setup__bullets">
          <li>
            {e.kind === "prompt" && !props.toSettings ? (
              <>
                macOS asks once. Click <strong>Allow</strong>.
              </>
            ) : (
              <>
                Switch on <strong>Brisvale</strong> in System Settings, then come back
              </>
            )}
          </li>
          <li>
            Change it anytime in <strong>Settings → General</strong>
          </li>
        </ul>
      </div>
    );
  }
}

function Mock({ entry, toSettings, acted }: { entry: PermissionEntry; toSettings: boolean; acted: boolean }) {
  if (entry.kind === "prompt" && !toSettings) {
    return (
      <figure className="bv-mock-mac">
        <figcaption className="bv-muted">
          {acted ? "macOS is asking you now · click Allow" : "Preview · macOS shows this next"}
        </figcaption>
        <div className="bv-mock-mac__dialog">
          <span className="bv-mock-mac__logo" />
          <p>{entry.question}</p>
          <div className="bv-mock-mac__buttons">
            <span>Don’t Allow</span>
            <span className="bv-mock-mac__allow">Allow</span>
          </div>
        </div>
      </figure>
    );
  }
  return (
    <figure className="bv-mock-mac">
      <figcaption className="bv-muted">Preview · System Settings</figcaption>
      <div className="bv-mock-mac__pane">
        <p className="bv-mock-mac__crumb">‹ {entry.pane} · Privacy &amp; Security</p>
        {["Notes", "Brisvale", "Terminal"].map((app) => (
          <div key={app} className={`bv-mock-mac__app${app === "Brisvale" ? " bv-mock-mac__app--us" : ""}`}>
            <span>{app}</span>
            <span className={`bv-mock-mac__switch${app === "Brisvale" ? "" : " bv-mock-mac__switch--on"}`} />
          </div>
        ))}
      </div>
    </figure>
  );
}
