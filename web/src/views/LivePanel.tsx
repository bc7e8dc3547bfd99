// The "Ableton Live link" dialog: install the Remote Script, switch it on in
// Live, test the link, find this instance's track, and the port.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { LiveStatus, LiveTestResult, TrackMatchResult } from "../backend/backend";
import { useModal } from "../controls/modal";
import {
  failedMatch,
  failedTest,
  findLine,
  installDir,
  installLabel,
  installNote,
  installOutcome,
  lastErrorLine,
  liveStateLine,
  parsePort,
  portField,
  preferencesWord,
  tableRows,
  testLine,
  type Outcome,
} from "../live/live";
import { LiveTrackTable } from "./LiveTrackTable";

export interface LivePanelProps {
  open: boolean;
  onClose: () => void;
  status: LiveStatus | null;
  selfName: string;
  onRefresh: () => void;
  onInstall: (dir: string) => Promise<LiveStatus | null>;
  onTest: () => Promise<LiveTestResult | null>;
  onSetPort: (port: number) => Promise<unknown>;
  onAdopt: (name: string) => void;
  onFindTrack: () => Promise<TrackMatchResult | null>;
  onName: (name: string) => void;
}

const findTitle =
  "Play the set. For a few seconds Orvelline compares its own level with every Live track that carries it, and names this instance after the closest match.";

const Step = ({ n, title, children }: { n: number; title: string; children: ReactNode }) => (
  <section className="live__step">
    <h3 className="live__steptitle">
      <span className="live__stepnum">{n}</span>
      {title}
    </h3>
    {children}
  </section>
);

const resultClass = (ok: boolean) => (ok ? "live__ok" : "live__err");

export function LivePanel(props: LivePanelProps) {
  const { open, status, onRefresh } = props;
  // Each opening asks for a fresh status.
  const { dialog, shown, onBackdrop } = useModal(open, props.onClose, onRefresh);

  const [dir, setDir] = useState(status?.scriptDir ?? "");
  const dirEdited = useRef(false);
  const [installing, setInstalling] = useState(false);
  const [installed, setInstalled] = useState<Outcome | null>(null);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<LiveTestResult | null>(null);
  const [finding, setFinding] = useState(false);
  const [match, setMatch] = useState<TrackMatchResult | null>(null);
  const [port, setPort] = useState(portField(status));

  // The folder field follows the status until the user edits it; the port
  // field always follows.
  const scriptDir = status?.scriptDir;
  useEffect(() => {
    if (scriptDir !== undefined && !dirEdited.current) setDir(scriptDir);
  }, [scriptDir]);
  const statusPort = status?.port;
  useEffect(() => {
    if (statusPort !== undefined) setPort(String(statusPort));
  }, [statusPort]);


  const install = async () => {
    setInstalling(true);
    const reply = await props.onInstall(installDir(dir, status));
    setInstalled(installOutcome(reply));
    setInstalling(false);
  };

  const runTest = async () => {
    setTesting(true);
    setTest((await props.onTest()) ?? failedTest());
    setTesting(false);
    onRefresh();
  };

  const find = async () => {
    setFinding(true);
    const r = (await props.onFindTrack()) ?? failedMatch();
    setMatch(r);
    setFinding(false);
    if (r.ok && r.confident && r.best !== "") props.onName(r.best);
  };

  const applyPort = async () => {
    const p = parsePort(port);
    if (p === null) return;
    await props.onSetPort(p);
    onRefresh();
  };

  const connected = status?.connected ?? false;
  const lastError = lastErrorLine(status);
  const b = (t: string) => <b>{t}</b>;

  return (
    <dialog ref={dialog} className="live live--link" aria-labelledby="live-title" onClick={onBackdrop}>
      {shown && (
        <div className="live__body">
          <header className="live__head">
            <h2 className="live__title" id="live-title">
              Ableton Live link
            </h2>
            <button type="button" className="toggle live__close" onClick={props.onClose}>
              Close
            </button>
          </header>
          <p className="live__intro">
            Orvelline can read your Live set: track names, the devices on each track, meters and the transport. It talks to a small
            script that runs inside Live on this computer. Nothing leaves the machine.
          </p>
          <p role="status" className={`live__state${connected ? " live__state--on" : ""}`}>
            {liveStateLine(status)}
          </p>

          <Step n={1} title="Install the script">
            <p className="live__text">It goes into Live's User Library, under Remote Scripts, as a folder called OrvellineLive.</p>
            <div className="live__row">
              <label className="field live__dir">
                Remote Scripts folder
                <input
                  type="text"
                  value={dir}
                  spellCheck={false}
                  onChange={(e) => {
                    dirEdited.current = true;
                    setDir(e.currentTarget.value);
                  }}
                />
              </label>
              <button type="button" className="toggle toggle--primary live__install" disabled={installing} onClick={() => void install()}>
                {installLabel(status, installing)}
              </button>
            </div>
            {installed !== null ? (
              <p className={`live__note ${resultClass(installed.ok)}`}>{installed.text}</p>
            ) : (
              <p className="live__note">{installNote(status, dir)}</p>
            )}
          </Step>

          <Step n={2} title="Switch it on in Live">
            <p className="live__text">
              Restart Live after installing. Open {b(preferencesWord(status))}, then {b("Tempo & MIDI")} ({b("Link, Tempo & MIDI")} on
              Live 11). In an empty {b("Control Surface")} row choose {b("OrvellineLive")}, and set its {b("Input")} and {b("Output")} to{" "}
              {b("None")}. Leave your controllers' rows as they are.
            </p>
          </Step>

          <Step n={3} title="Test">
            <div className="live__row">
              <button type="button" className="toggle toggle--primary live__test" disabled={testing} onClick={() => void runTest()}>
                {testing ? "Asking Live…" : "Test the link"}
              </button>
              <button type="button" className="toggle live__find" title={findTitle} disabled={finding} onClick={() => void find()}>
                {finding ? "Listening…" : "Find my track"}
              </button>
            </div>
            {test !== null && <p className={`live__note live__testline ${resultClass(test.ok)}`}>{testLine(test)}</p>}
            {match !== null && <p className={`live__note live__findline ${resultClass(match.ok)}`}>{findLine(match)}</p>}
            {test !== null && test.ok && <LiveTrackTable tracks={tableRows(test)} selfName={props.selfName} onAdopt={props.onAdopt} />}
          </Step>

          <details className="live__advanced">
            <summary>Advanced</summary>
            <div className="live__row">
              <label className="field live__port">
                Port
                <input type="number" inputMode="numeric" min={1024} max={65535} value={port} onChange={(e) => setPort(e.currentTarget.value)} />
              </label>
              <button type="button" className="toggle live__apply" onClick={() => void applyPort()}>
                Apply
              </button>
            </div>
            <p className="live__note">Default 9878. Set ORVELLINE_LIVE_PORT in Live's environment to match if you change it.</p>
            {lastError !== "" && <p className="live__note live__err">{lastError}</p>}
          </details>
        </div>
      )}
    </dialog>
  );
}
