// The Depth card's "Returns" view: which shared reverbs and delays Live's
// returns hold and who sends to them, read from Live's routing every 8 s.
import { useEffect, useState } from "react";
import { getRouting } from "../backend/backend";
import { analyseLandscape, formatList, paletteLine, type Landscape } from "../live/landscape";

export interface LandscapeViewProps {
  connected: boolean;
  refreshMs?: number;
}

export function LandscapeView({ connected, refreshMs = 8000 }: LandscapeViewProps) {
  const [landscape, setLandscape] = useState<Landscape | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!connected) {
      setLandscape(null);
      setFailed(false);
      return;
    }
    let live = true;
    const poll = () =>
      void getRouting().then((routing) => {
        if (!live) return;
        if (routing === null) setFailed(true);
        else {
          setFailed(false);
          setLandscape(analyseLandscape(routing));
        }
      });
    poll();
    const timer = setInterval(poll, refreshMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [connected, refreshMs]);

  if (!connected) return null;
  return (
    <div className="landscape">
      <div className="landscape__head">Landscape · from Live's sends and returns</div>
      {failed && <p className="landscape__note landscape__note--bad">Live did not answer.</p>}
      {landscape !== null && (
        <>
          <p className="landscape__palette">{paletteLine(landscape.palette)}</p>
          <div className="landscape__returns">
            {landscape.returns.map((r) => (
              <div className={`landscape__row landscape__row--${r.kind}`} key={r.name}>
                <span className="landscape__kind">{r.kind}</span>
                <span className="landscape__name">{r.name}</span>
                {r.users.length > 0 ? (
                  <span className="landscape__users" title={r.users.join(", ")}>
                    {formatList(r.users)}
                  </span>
                ) : (
                  <span className="landscape__users landscape__users--none">nobody sends here</span>
                )}
                {r.feeds.length > 0 && <span className="landscape__feeds">→ {r.feeds.join(", ")}</span>}
              </div>
            ))}
          </div>
          {landscape.dryDelays.length > 0 && (
            <p className="landscape__note landscape__note--bad">
              Dry delay: {formatList(landscape.dryDelays)} sends into no reverb, so its repeats sit in front of everything. Send it a little of the
              room or plate.
            </p>
          )}
          {landscape.privateEffects.length > 0 && (
            <p className="landscape__note">
              Private effects: {formatList(landscape.privateEffects.map((p) => `${p.track} (${p.devices.join(", ")})`), 3)}. Each one is its own
              space; a send to a shared return puts it in the same place as the rest.
            </p>
          )}
          {landscape.unsent.length > 0 && (
            <p className="landscape__note">Dry and forward: {formatList(landscape.unsent)} uses no shared space. Fine if that is the intent.</p>
          )}
        </>
      )}
    </div>
  );
}
