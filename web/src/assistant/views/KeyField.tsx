// A key entered by the user: a password-style input (no autocomplete, no
// spell checking) with a Show/Hide toggle and a help line under it.
import { useId, useState } from "react";
import { Toggle } from "../../controls";

export interface KeyFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  help: string;
}

export function KeyField({ label, value, onChange, placeholder, help }: KeyFieldProps) {
  const [shown, setShown] = useState(false);
  const id = `key${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  return (
    <div className="field keyfield">
      <label className="keyfield__label" htmlFor={id}>
        {label}
      </label>
      <div className="keyfield__row">
        <input
          id={id}
          className="keyfield__input"
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          aria-describedby={`${id}-help`}
          onChange={(e) => onChange(e.currentTarget.value)}
        />
        <Toggle label={shown ? "Hide" : "Show"} value={shown} onChange={setShown} small />
      </div>
      <p className="settings__hint keyfield__help" id={`${id}-help`}>
        {help}
      </p>
    </div>
  );
}
