// The set's tracks as the link test read them: which carry an instance, and a
// button on each that names this instance after it.
import type { LiveTrack } from "../backend/backend";
import { carriesInstance, devicesText, trackTypeText } from "../live/live";

export interface LiveTrackTableProps {
  tracks: LiveTrack[];
  selfName: string;
  onAdopt: (name: string) => void;
}

export function LiveTrackTable({ tracks, selfName, onAdopt }: LiveTrackTableProps) {
  return (
    <div className="live__tablewrap">
      <table className="live__tracks">
        <caption>
          Tracks in the set. A Orvelline tag marks tracks that have this plug-in. Pick the track this instance sits on to name it
          after the track.
        </caption>
        <thead>
          <tr>
            <th scope="col">Track</th>
            <th scope="col">Type</th>
            <th scope="col">Devices</th>
            <th scope="col">
              <span className="sr-only">Name this instance</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {tracks.map((t) => {
            const ovl = carriesInstance(t);
            const me = t.name === selfName;
            const devices = devicesText(t);
            return (
              <tr key={`${t.kind}:${t.index}`} className={ovl ? "live__track--ovl" : undefined}>
                <td>
                  <span className="live__trackname">
                    <span className="swatch live__swatch" style={{ background: t.colour }} aria-hidden="true" />
                    <span>{t.name}</span>
                    {t.muted && <span className="live__tag">muted</span>}
                    {ovl && <span className="live__tag live__tag--ovl">Orvelline</span>}
                  </span>
                </td>
                <td>{trackTypeText(t)}</td>
                <td className="live__devices" title={devices}>
                  {devices}
                </td>
                <td>
                  <button
                    type="button"
                    className={`toggle live__adopt${me ? " toggle--on" : ""}`}
                    aria-pressed={me}
                    disabled={me}
                    onClick={() => onAdopt(t.name)}
                  >
                    {me ? "This is me" : "I'm on this"}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
