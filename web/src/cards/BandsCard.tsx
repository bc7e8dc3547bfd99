// The Bands card: the monitoring chain's controls and, in the tabs layout
// (where the analyser is on another tab), a spectrum view to see the band.
import { useMonitor } from "../state/monitorRelays";
import { useWorkspace } from "../state/workspace";
import { BandsControls } from "../views/BandsControls";
import { BandsSpectrum } from "../views/BandsSpectrum";
import { Card } from "./Card";

export function BandsCard() {
  const monitor = useMonitor();
  const { layout } = useWorkspace();
  return (
    <Card id="bands">
      <BandsControls relays={monitor} spectrum={layout === "tabs" ? <BandsSpectrum /> : undefined} />
    </Card>
  );
}
