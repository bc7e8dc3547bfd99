// One notes editor of the Project page: notes.md of its scope, loaded when it
// is enabled (again when the set's folder changes) and saved with its button.
import { useEffect, useId, useState } from "react";
import { readProjectFile, writeProjectFile, type ProjectScope } from "../project";

export interface ProjectNotesProps {
  label: string;
  scope: ProjectScope;
  hint: string;
  enabled: boolean;
  // What the notes belong to: a change loads them again.
  folder: string;
}

type Saving = "idle" | "saving" | "saved" | "failed";

export function ProjectNotes({ label, scope, hint, enabled, folder }: ProjectNotesProps) {
  const id = useId();
  const [text, setText] = useState("");
  const [stored, setStored] = useState("");
  const [saving, setSaving] = useState<Saving>("idle");

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    void readProjectFile(scope, "notes.md").then((read) => {
      if (!live) return;
      setText(read ?? "");
      setStored(read ?? "");
      setSaving("idle");
    });
    return () => {
      live = false;
    };
  }, [enabled, scope, folder]);

  const save = async () => {
    setSaving("saving");
    const wrote = text;
    const ok = await writeProjectFile(scope, "notes.md", wrote);
    if (ok) setStored(wrote);
    setSaving(ok ? "saved" : "failed");
  };

  const help = saving === "saved" ? "Saved." : saving === "failed" ? "Couldn't save." : hint;
  return (
    <div className="project__notesfield">
      <label className="project__label" htmlFor={id}>
        {label}
      </label>
      <textarea
        id={id}
        className="project__notes"
        rows={5}
        value={text}
        disabled={!enabled}
        onChange={(e) => {
          setText(e.target.value);
          if (saving !== "saving") setSaving("idle");
        }}
      />
      <div className="project__notesfoot">
        <p className={saving === "failed" ? "settings__hint project__warn" : "settings__hint"} role={saving === "failed" ? "alert" : undefined}>
          {help}
        </p>
        <button type="button" className="toggle" disabled={!enabled || text === stored || saving === "saving"} onClick={() => void save()}>
          Save
        </button>
      </div>
    </div>
  );
}
