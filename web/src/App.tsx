// The page's root component. The workspace views arrive with the page shell;
// for now it shows the product version, the plug-in's answer to an info call
// and the output gain, bound to its parameter.
import { useEffect, useState } from "react";
import { callNative, hasBackend, initialisationValue } from "./bridge";
import { useSliderRelay } from "./relays";

export function describeReply(reply: unknown): string {
  if (typeof reply === "string") return reply;
  if (reply !== null && typeof reply === "object") {
    const info = reply as Record<string, unknown>;
    if (typeof info.name === "string" && typeof info.version === "string")
      return [info.name, info.version, info.format, info.host].filter((p) => typeof p === "string" && p !== "").join(" · ");
  }
  return JSON.stringify(reply) ?? String(reply);
}

export function formatDecibels(db: number): string {
  return `${db.toFixed(1)} dB`;
}

export function App() {
  const [version] = useState(() => {
    const v = initialisationValue("orvellineVersion");
    return typeof v === "string" ? v : "";
  });
  const [info, setInfo] = useState(hasBackend() ? "Asking the plug-in…" : "Preview: the plug-in is not connected.");
  const gain = useSliderRelay("output.gain", 0);

  useEffect(() => {
    if (!hasBackend()) return;
    let live = true;
    callNative("orvellineGetInfo").then(
      (reply) => live && setInfo(describeReply(reply)),
      (error: unknown) => live && setInfo(`The plug-in did not answer: ${String(error)}`),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app">
      <header className="app__header">
        <img className="app__logo" src="./quib-head.png" alt="" width={48} height={48} />
        <h1 className="app__title">Orvelline</h1>
        <span className="app__version" id="orv-version">
          {version !== "" ? `v${version}` : "preview"}
        </span>
      </header>
      <p className="app__info" id="orv-info">
        {info}
      </p>
      <label className="app__control">
        <span className="app__control-name">Output</span>
        <input
          id="orv-output-gain-input"
          className="app__slider"
          type="range"
          min={0}
          max={1}
          step={0.001}
          value={gain.normalised}
          disabled={!gain.connected}
          onChange={(e) => gain.setNormalised(Number(e.currentTarget.value))}
          onPointerDown={gain.dragStarted}
          onPointerUp={gain.dragEnded}
        />
        <output className="app__control-value" id="orv-output-gain">
          {formatDecibels(gain.scaled)}
        </output>
      </label>
    </main>
  );
}
