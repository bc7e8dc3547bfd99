// The assistant's settings form: the provider, the keys, the models (from the
// provider's own list where a key allows it) and Save. A listing starts
// 700 ms after the provider or the key in use last changed, or on Refresh.
import { useEffect, useRef, useState } from "react";
import { Dropdown, Segmented } from "../../controls";
import { providerKey, saveAssistantSettings, type AssistantSettings } from "../assistantSettings";
import { claudeCodeStatus, type ClaudeCodeStatus } from "../claudeCode";
import { listModels, modelList } from "../models";
import {
  askingNote,
  canList,
  claudeCodeLine,
  initialCustomId,
  keyHelp,
  listedProvider,
  listingDelayMs,
  listingKey,
  listingNote,
  openaiPicker,
  setupChanges,
  setupFooter,
  setupProviders,
  withCurrent,
  type Note,
} from "../setupForm";
import type { ModelOption, Provider } from "../types";
import { KeyField } from "./KeyField";

export interface AssistantSetupProps {
  settings: AssistantSettings;
  onSettings: (settings: AssistantSettings) => void;
  onDone?: () => void;
}

const options = (list: readonly ModelOption[]) => list.map((m) => ({ value: m.id, label: m.label, hint: m.hint }));

function NoteLine({ note, className }: { note: Note; className: string }) {
  return (
    <p className={`setup__note ${className}${note.warn ? " setup__note--warn" : ""}`} role={note.warn ? "alert" : "status"}>
      {note.text}
    </p>
  );
}

export function AssistantSetup({ settings, onSettings, onDone }: AssistantSetupProps) {
  const [provider, setProvider] = useState<Provider>(settings.provider);
  const [apiKey, setApiKey] = useState(settings.apiKey);
  const [model, setModel] = useState(settings.model);
  const [openaiKey, setOpenaiKey] = useState(settings.openaiKey);
  const [openaiModel, setOpenaiModel] = useState(settings.openaiModel);
  const [customId, setCustomId] = useState(() => initialCustomId(modelList("openai"), settings.openaiModel));
  const [lists, setLists] = useState(() => ({ anthropic: modelList("anthropic"), openai: modelList("openai") }));
  const [listing, setListing] = useState<{ busy: boolean; note: Note } | null>(null);
  const [claudeCode, setClaudeCode] = useState<"looking" | ClaudeCodeStatus | null>("looking");
  const [saving, setSaving] = useState(false);
  const [saveFailure, setSaveFailure] = useState<string | null>(null);

  const key = listingKey(provider, apiKey, openaiKey);
  const listed = listedProvider(provider);
  const asked = useRef(0);

  const list = (p: Provider, k: string) => {
    const ask = ++asked.current;
    if (!canList(k)) {
      setListing(null);
      return;
    }
    const which = listedProvider(p);
    setListing({ busy: true, note: askingNote });
    listModels(which, k).then(
      (found) => {
        if (found.length > 0) setLists((l) => ({ ...l, [which]: found }));
        if (ask === asked.current) setListing({ busy: false, note: listingNote(found) });
      },
      (e: unknown) => {
        if (ask === asked.current) setListing({ busy: false, note: listingNote(e instanceof Error ? e : new Error(String(e))) });
      },
    );
  };
  const listRef = useRef(list);
  listRef.current = list;

  // One listing once the provider and the key in use have stayed put; an
  // answer for an earlier key or provider is no longer shown.
  useEffect(() => {
    asked.current += 1;
    setListing((l) => (l?.busy === true ? null : l));
    const timer = setTimeout(() => listRef.current(provider, key), listingDelayMs);
    return () => clearTimeout(timer);
  }, [provider, key]);

  // The subscription's status, asked each time it is chosen.
  useEffect(() => {
    if (provider !== "subscription") return;
    let live = true;
    setClaudeCode("looking");
    claudeCodeStatus().then(
      (s) => live && setClaudeCode(s),
      () => live && setClaudeCode({ found: false, path: "", mcp: false }),
    );
    return () => {
      live = false;
    };
  }, [provider]);

  const claudeOptions = withCurrent(lists.anthropic, model);
  const openai = openaiPicker(lists.openai, openaiModel, customId);

  const save = async () => {
    setSaving(true);
    setSaveFailure(null);
    try {
      const saved = await saveAssistantSettings(
        setupChanges({ provider, apiKey, model, openaiKey, openaiPicked: openai.value, customId }),
      );
      onSettings(saved);
      if (saved.error === undefined && providerKey(saved) !== "") onDone?.();
    } catch (e) {
      setSaveFailure(`Couldn't save the settings: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setSaving(false);
    }
  };

  const claudePicker = (
    <Dropdown value={model} options={options(claudeOptions)} onChange={setModel} ariaLabel="Claude model" prefix="Model" />
  );
  const refresh = (
    <button
      type="button"
      className="toggle setup__refresh"
      title="Ask the provider for the models this key can use"
      disabled={listing?.busy === true || !canList(key)}
      onClick={() => list(provider, key)}
    >
      {listing?.busy === true ? "Listing…" : "Refresh"}
    </button>
  );
  const listingLine = listing !== null && <NoteLine note={listing.note} className="setup__listing" />;
  const help = keyHelp(settings.path);
  const warnings = [settings.keyError, settings.error, saveFailure].filter((w): w is string => w !== undefined && w !== null);

  return (
    <form
      className="setup"
      data-provider={provider}
      data-listed={listed}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="setup__provider">
        <span className="setup__label">Provider</span>
        <Segmented
          label="Provider"
          options={setupProviders.map((p) => p.label)}
          index={setupProviders.findIndex((p) => p.id === provider)}
          onChange={(i) => setProvider(setupProviders[i].id)}
        />
      </div>

      {provider === "subscription" && (
        <>
          <NoteLine note={claudeCodeLine(claudeCode)} className="setup__claude" />
          <div className="setup__row">{claudePicker}</div>
        </>
      )}

      {provider === "anthropic" && (
        <>
          <KeyField label="Anthropic API key" value={apiKey} onChange={setApiKey} placeholder="sk-ant-api03-…" help={help} />
          <div className="setup__row">
            {claudePicker}
            {refresh}
          </div>
          {listingLine}
        </>
      )}

      {provider === "openai" && (
        <>
          <KeyField label="OpenAI API key" value={openaiKey} onChange={setOpenaiKey} placeholder="sk-proj-…" help={help} />
          <div className="setup__row">
            <Dropdown
              value={openai.value}
              options={options(openai.options)}
              onChange={(id) => {
                setOpenaiModel(id);
                setCustomId("");
              }}
              ariaLabel="OpenAI model"
              prefix="Model"
            />
            {refresh}
            <label className="field setup__custom">
              or any id
              <input
                type="text"
                value={customId}
                placeholder="gpt-5.1"
                aria-label="Custom OpenAI model id"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setCustomId(e.currentTarget.value)}
              />
            </label>
          </div>
          {listingLine}
        </>
      )}

      {warnings.map((w) => (
        <p key={w} className="setup__note setup__note--warn setup__warning" role="alert">
          {w}
        </p>
      ))}

      <p className="settings__hint setup__footer">{setupFooter(provider)}</p>
      <button type="submit" className="toggle toggle--primary setup__save" disabled={saving}>
        {saving ? "Saving…" : "Save"}
      </button>
    </form>
  );
}
