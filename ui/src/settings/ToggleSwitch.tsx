// An on/off switch named by the setting it turns.
import * as Switch from "@radix-ui/react-switch";

export function ToggleSwitch(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <Switch.Root
      className="bv-toggle"
      checked={props.checked}
      aria-label={props.label}
      onCheckedChange={props.onChange}
    >
      <Switch.Thumb className="bv-toggle__thumb" />
    </Switch.Root>
  );
}
