// A small glyph per outside agent, drawn in the current text colour: a spark for Claude
// Code, a prompt for Codex and the letter pi for Pi.
import type { ConnectorKind } from "../lumivar/terminal/types";
import { LineIcon as Icon } from "../shell/LineIcon";

export function AgentIcon({ kind, size = 16 }: { kind: ConnectorKind; size?: number }) {
  switch (kind) {
    case "claude":
      return (
        <Icon size={size}>
          <path d="M12 3v18" />
          <path d="M4.2 7.5l15.6 9" />
          <path d="M4.2 16.5l15.6-9" />
        </Icon>
      );
    case "codex":
      return (
        <Icon size={size}>
          <rect x="3" y="4" width="18" height="16" rx="3" />
          <path d="m7 9 3 3-3 3" />
          <path d="M12.5 15H17" />
        </Icon>
      );
    case "pi":
      return (
        <Icon size={size}>
          <path d="M4 7h16" />
          <path d="M9 7v12" />
          <path d="M15 7v9.5a2.5 2.5 0 0 0 2.5 2.5" />
        </Icon>
      );
  }
}
