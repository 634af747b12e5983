// An on/off switch. It is named by its row's title for assistive technology and
// shows the state it is given: a page that waits for the application's answer keeps
// the old state until then.

interface SwitchProps {
  label: string;
  on: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

export function Switch({ label, on, disabled = false, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      class="vorn-switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span class="vorn-switch-knob" />
    </button>
  );
}
