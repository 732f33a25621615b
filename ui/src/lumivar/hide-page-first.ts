// The browser's page is a native view drawn over the whole interface. A view that may hold
// it (the Lumivar tab, the assist panel) goes away only after the page has been hidden, so
// the page never covers what comes next, even for a frame.
import type { Shell } from "../shell/shell";
import { knownBrowser } from "./browser/window-browser";

export interface PageHiding {
  // Resolves once the back end has answered the hiding (a failure is shown in the
  // section's error line and resolves all the same, so the switch is never stuck on it).
  hidden: Promise<void>;
  // The switch away was abandoned: gives this hiding up, once.
  undo(): void;
}

// Whether the browser section is shown, so a view holding it must hide the page first.
export function pageShown(shell: Shell): boolean {
  return knownBrowser(shell)?.showing() ?? false;
}

// Hides the page before a switch away.
export function hidePageFirst(shell: Shell): PageHiding {
  const browser = knownBrowser(shell);
  if (browser === undefined) return { hidden: Promise.resolve(), undo: () => {} };
  let given = false;
  return {
    hidden: browser.conceal(),
    undo: () => {
      if (given) return;
      given = true;
      browser.reveal();
    },
  };
}
