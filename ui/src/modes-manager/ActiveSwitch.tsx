// The on/off switch of the manager (a mode's "Active" switch, a notes section's switch).
import * as Switch from "@radix-ui/react-switch";

export function ActiveSwitch(props: {
  checked: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
  title?: string;
  tour?: string;
}) {
  return (
    <Switch.Root
      className="bv-mm-switch"
      checked={props.checked}
      onCheckedChange={props.onChange}
      disabled={props.disabled}
      aria-label={props.label}
      title={props.title}
      data-tour={props.tour}
    >
      <Switch.Thumb className="bv-mm-switch__thumb" />
    </Switch.Root>
  );
}
