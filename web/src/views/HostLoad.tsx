// The editor's message-thread time per tick and the share of the page's
// animation frames that ran late.
import { useEffect, useState } from "react";
import { LateFrames, hostLoadText, hostLoadTitle } from "../measure/readouts";
import { metersStore, useStoreSelector } from "../backend/stores";

export function HostLoad() {
  const host = useStoreSelector(
    metersStore,
    (m) => ({ ms: m.hostMs.toFixed(1), b: m.hostBreakdown }),
    (a, b) =>
      a.ms === b.ms &&
      a.b.meters.toFixed(1) === b.b.meters.toFixed(1) &&
      a.b.spectrum.toFixed(1) === b.b.spectrum.toFixed(1) &&
      a.b.peers.toFixed(1) === b.b.peers.toFixed(1),
  );
  const [late, setLate] = useState(0);
  useEffect(() => {
    const counter = new LateFrames();
    let id = 0;
    const frame = (now: number) => {
      if (counter.frame(now)) setLate(counter.share);
      id = requestAnimationFrame(frame);
    };
    id = requestAnimationFrame(frame);
    return () => cancelAnimationFrame(id);
  }, []);
  return (
    <span className="hostload readout" title={hostLoadTitle(host.b, late)}>
      {hostLoadText(Number(host.ms), late)}
    </span>
  );
}
