// The modal settings dialog: a list of sections on the left, the chosen
// section's page on the right. Appearance, Diagnostics, About and Version
// history are drawn here; Live, Assistant and Project show what their owners
// hand in (a placeholder until then).
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useModal } from "../controls/modal";
import { releaseNotes } from "../shell/releaseNotes";
import {
  aboutFacts,
  debugHint,
  makerSite,
  notYet,
  openingSection,
  sectionForKey,
  settingsSections,
  type SettingsOpen,
  type SettingsSection,
} from "../shell/settings";

export interface ProductTexts {
  name: string;
  about: string;
  live: string;
  notices: string;
}

export interface SettingsDialogProps {
  product: ProductTexts;
  open: SettingsOpen;
  onClose: () => void;
  theme: string;
  themes: readonly { id: string; label: string }[];
  onTheme: (id: string) => void;
  version: string;
  format: string;
  host: string;
  connected: boolean;
  liveText?: string;
  onOpenLive?: () => void;
  assistantSetup?: ReactNode;
  project?: ReactNode;
  onDebug: () => void;
  diagnostics?: ReactNode;
}

// A list of facts: label and value side by side.
export function SettingsFacts({ facts }: { facts: [string, ReactNode][] }) {
  return (
    <dl className="settings__facts">
      {facts.map(([label, value]) => (
        <div key={label} className="settings__fact">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

const Lead = ({ children }: { children: ReactNode }) => <p className="settings__lead">{children}</p>;
const Hint = ({ children }: { children: ReactNode }) => <p className="settings__hint">{children}</p>;

export function SettingsDialog(props: SettingsDialogProps) {
  const { open, onClose } = props;
  const [section, setSection] = useState<SettingsSection>("appearance");
  const sectionRef = useRef(section);
  sectionRef.current = section;

  const focusNav = (id: SettingsSection) => document.getElementById(`settings-nav-${id}`)?.focus();

  // Each opening shows the section asked for, else the last one.
  const { dialog, shown, onBackdrop } = useModal(open !== false, onClose, () => setSection(openingSection(open, sectionRef.current)));

  // Once open, the shown section's button takes the focus.
  useEffect(() => {
    if (shown) focusNav(sectionRef.current);
  }, [shown]);


  const onNavKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = sectionForKey(section, e.key);
    if (next === null) return;
    e.preventDefault();
    setSection(next);
    focusNav(next);
  };

  const label = settingsSections.find((s) => s.id === section)?.label ?? "";

  return (
    <dialog ref={dialog} className="live settings" aria-labelledby="settings-title" onClick={onBackdrop}>
      {shown && (
        <div className="settings__frame">
          <nav className="settings__nav" aria-label="Settings sections">
            <h2 className="settings__title" id="settings-title">
              Settings
            </h2>
            <div className="settings__navlist" role="tablist" aria-orientation="vertical" onKeyDown={onNavKey}>
              {settingsSections.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  role="tab"
                  id={`settings-nav-${s.id}`}
                  aria-selected={section === s.id}
                  aria-controls="settings-page"
                  tabIndex={section === s.id ? 0 : -1}
                  className={`settings__navitem${section === s.id ? " settings__navitem--on" : ""}`}
                  onClick={() => setSection(s.id)}
                >
                  {s.label}
                </button>
              ))}
            </div>
            <div className="settings__navfoot">
              {props.product.name} {props.version}
            </div>
          </nav>
          <section className="settings__page" id="settings-page" role="tabpanel" aria-labelledby={`settings-nav-${section}`}>
            <header className="settings__head">
              <h3 className="settings__heading">{label}</h3>
              <button type="button" className="toggle live__close" onClick={onClose}>
                Close
              </button>
            </header>
            <div className="settings__body" data-section={section}>
              <SectionContent {...props} section={section} />
            </div>
          </section>
        </div>
      )}
    </dialog>
  );
}

function SectionContent(props: SettingsDialogProps & { section: SettingsSection }) {
  const { section, product } = props;
  switch (section) {
    case "appearance":
      return (
        <>
          <Lead>
            The colour theme, shared by Tallisk, Orvelline and {makerSite}. It changes as you pick.
          </Lead>
          <div className="settings__themes" role="radiogroup" aria-label="Theme">
            {props.themes.map((t) => (
              <button
                key={t.id}
                type="button"
                role="radio"
                aria-checked={props.theme === t.id}
                className={`settings__theme${props.theme === t.id ? " settings__theme--on" : ""}`}
                data-theme={t.id}
                onClick={() => props.onTheme(t.id)}
              >
                <span className="settings__radio" aria-hidden="true" />
                {t.label}
              </button>
            ))}
          </div>
        </>
      );
    case "live":
      return (
        <>
          <Lead>{product.live}</Lead>
          {props.onOpenLive === undefined ? (
            <Hint>{notYet.live}</Hint>
          ) : (
            <>
              <SettingsFacts facts={[["Status", props.liveText ?? ""]]} />
              <button type="button" className="toggle toggle--primary" onClick={props.onOpenLive}>
                Open the Live link…
              </button>
              <Hint>Install or update the script, change the port, test the link and name this instance.</Hint>
            </>
          )}
        </>
      );
    case "assistant":
      return <>{props.assistantSetup ?? <Hint>{notYet.assistant}</Hint>}</>;
    case "project":
      return <>{props.project ?? <Hint>{notYet.project}</Hint>}</>;
    case "diagnostics":
      return (
        <>
          <Lead>
            If something goes wrong, a debug report helps find it: a screenshot, the page's state and the recent events, saved to a
            folder on this computer.
          </Lead>
          <button type="button" className="toggle toggle--primary" disabled={!props.connected} onClick={props.onDebug}>
            Save a debug report
          </button>
          <Hint>{debugHint(props.connected)}</Hint>
          {props.diagnostics}
        </>
      );
    case "about":
      return (
        <>
          <div className="settings__brand">
            <img className="settings__logo" src="./quib-head.png" width={56} height={56} alt="" draggable={false} />
            <div>
              <div className="settings__product">{product.name}</div>
              <div className="settings__by">by VornLabs</div>
            </div>
          </div>
          <Lead>{product.about}</Lead>
          <SettingsFacts facts={aboutFacts(props)} />
          <Hint>{product.notices}</Hint>
        </>
      );
    case "history":
      return (
        <ol className="settings__history">
          {releaseNotes.map((r) => {
            const current = r.version === props.version;
            return (
              <li key={r.version} className={`settings__release${current ? " is-current" : ""}`}>
                <div className="settings__releasehead">
                  <b className="settings__version">{r.version}</b>
                  <span className="settings__releasetitle">{r.title}</span>
                  {current && <span className="settings__badge">Installed</span>}
                  <span className="settings__spacer" />
                  <time className="settings__date" dateTime={r.date}>
                    {r.date}
                  </time>
                </div>
                <ul className="settings__notes">
                  {r.notes.map((n) => (
                    <li key={n}>{n}</li>
                  ))}
                </ul>
              </li>
            );
          })}
        </ol>
      );
  }
}
