// An install command with its "Copy" button, which reads "Copied" for a moment after a copy.
import { useEffect, useState } from "react";

export const copiedShownMs = 1800;

export function CopyHint({ command, copy }: { command: string; copy: (text: string) => Promise<boolean> }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedShownMs);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <div className="bv-agents__hint">
      <code className="bv-agents__command">{command}</code>
      <button
        type="button"
        className="bv-agents__button"
        onClick={() => void copy(command).then((done) => setCopied(done))}
      >
        {copied ? "Copied" : "Copy"}
      </button>
    </div>
  );
}
