// The on/off switch of the MCP server; it cannot be turned while a change is on its way.
import * as Switch from "@radix-ui/react-switch";

export function ServerSwitch(props: { checked: boolean; disabled: boolean; onChange: (checked: boolean) => void }) {
  return (
    <Switch.Root
      className="bv-toggle bv-mcp-switch"
      checked={props.checked}
      disabled={props.disabled}
      aria-label="AI assistants (MCP) (beta)"
      onCheckedChange={props.onChange}
    >
      <Switch.Thumb className="bv-toggle__thumb" />
    </Switch.Root>
  );
}
