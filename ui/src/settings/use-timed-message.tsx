// A page's message box: a text that goes away on its own after a while, or when cleared.
// A new text restarts the wait.
import { useCallback, useEffect, useRef, useState } from "react";

export const messageShownMs = 5000;

export function useTimedMessage(ms = messageShownMs): [string | null, (text: string | null) => void] {
  const [message, setMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const say = useCallback(
    (text: string | null) => {
      clearTimeout(timer.current);
      setMessage(text);
      if (text !== null) timer.current = setTimeout(() => setMessage(null), ms);
    },
    [ms],
  );
  useEffect(() => () => clearTimeout(timer.current), []);
  return [message, say];
}
