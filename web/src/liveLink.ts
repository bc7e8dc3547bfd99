// Whether Live is connected, for the views that read Live: the preview always
// is (its wrappers answer with sample data); in the plug-in, the bridge's
// status, asked every 8 s.
import { useEffect, useState } from "react";
import { hasBackend } from "./bridge";
import { liveStatus } from "./backend";

export const liveStatusMs = 8000;

export function useLiveConnected(): boolean {
  const preview = !hasBackend();
  const [connected, setConnected] = useState(preview);
  useEffect(() => {
    if (preview) return;
    let live = true;
    const ask = () => void liveStatus().then((s) => live && setConnected(s !== null && s.connected));
    ask();
    const timer = setInterval(ask, liveStatusMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [preview]);
  return connected;
}
