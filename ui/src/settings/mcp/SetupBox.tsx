// The set-up text of a newly created token, shown once: copy it, for Claude Desktop add it
// there directly, and "Done" forgets it.
export interface SetupShown {
  text: string;
  profile: string;
  token: string;
}

export function SetupBox(props: {
  setup: SetupShown;
  onCopy: () => void;
  onAddToClaudeDesktop: () => void;
  onDone: () => void;
}) {
  return (
    <section className="bv-card bv-mcp-setup" aria-label="Set-up">
      <p className="bv-mcp-setup__warning">Copy this now. The token is shown only once.</p>
      <pre className="bv-mcp-setup__text">{props.setup.text}</pre>
      <div className="bv-set-actions">
        <button type="button" className="bv-button bv-button--primary" onClick={props.onCopy}>
          Copy
        </button>
        {props.setup.profile === "claude-desktop" && (
          <button type="button" className="bv-button" onClick={props.onAddToClaudeDesktop}>
            Add to Claude Desktop
          </button>
        )}
        <button type="button" className="bv-button" onClick={props.onDone}>
          Done
        </button>
      </div>
    </section>
  );
}
