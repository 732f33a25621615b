// A copy action that confirms itself: after a copy the button reads "Copied" for a moment.
import { useEffect, useRef, useState } from "react";
import { CheckIcon, CopyIcon } from "./icons";

export const copiedForMs = 1800;

export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), copiedForMs);
      },
      (error: unknown) => console.warn("[Chat] copying to the clipboard failed", error),
    );
  };
  return [copied, copy];
}

// An icon button labelled `label` ("Copy question", "Copy AI response").
export function CopyButton({ text, label }: { text: string; label: string }) {
  const [copied, copy] = useCopied();
  return (
    <button
      type="button"
      className="bv-chat__tool"
      aria-label={copied ? "Copied to clipboard" : label}
      title={copied ? "Copied to clipboard" : label}
      onClick={() => copy(text)}
    >
      {copied ? <CheckIcon /> : <CopyIcon />}
      {copied && <span>Copied</span>}
    </button>
  );
}
