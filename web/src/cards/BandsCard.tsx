// The Bands card: the monitoring chain's controls. In the tabs layout the
// card also has room for a spectrum view (zones on, peers off), which goes
// in the slot below.
import type { ReactNode } from "react";
import { useMonitor } from "../state/monitorRelays";
import { useWorkspace } from "../state/workspace";
import { BandsControls } from "../views/BandsControls";
import { Card } from "./Card";

export function BandsCard() {
  const monitor = useMonitor();
  const { layout } = useWorkspace();
  const spectrum: ReactNode = null;
  return (
    <Card id="bands">
      <BandsControls relays={monitor} spectrum={layout === "tabs" ? spectrum : undefined} />
    </Card>
  );
}
