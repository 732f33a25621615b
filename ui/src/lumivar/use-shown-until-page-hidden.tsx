// Whether a view that may hold the browser's page is shown, given whether it is `wanted`.
// It comes at once. It goes at once when no page is shown; otherwise it stays until the
// page has been hidden. Asked back while the page is being hidden, it stays and the page
// may show again.
import { useEffect, useRef, useState } from "react";
import { useShell } from "../shell/ShellContext";
import type { PageHiding } from "./hide-page-first";
import { hidePageFirst, pageShown } from "./hide-page-first";

export function useShownUntilPageHidden(wanted: boolean): boolean {
  const shell = useShell();
  const [shown, setShown] = useState(wanted);
  // The page is being hidden before the view goes.
  const [going, setGoing] = useState(false);
  const hiding = useRef<PageHiding | null>(null);
  if (wanted && !shown) setShown(true);
  else if (wanted && going) setGoing(false);
  else if (!wanted && shown && !going) {
    if (pageShown(shell)) setGoing(true);
    else setShown(false);
  }
  useEffect(() => {
    if (going) {
      hiding.current ??= hidePageFirst(shell);
      let current = true;
      void hiding.current.hidden.then(() => {
        if (!current) return;
        setGoing(false);
        setShown(false);
      });
      return () => {
        current = false;
      };
    }
    // Once the view went, its section was left, which ends the hiding with it; a view
    // that stayed gives the hiding up.
    const done = hiding.current;
    hiding.current = null;
    if (done !== null && shown) done.undo();
    return undefined;
  }, [going, shown, shell]);
  return shown;
}
