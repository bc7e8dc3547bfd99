// The Key card: the key view on the page's feeds, with the capture's length
// kept for the page's life.
import { useCardSettings } from "../state/cardSettings";
import { useWorkspace } from "../state/workspace";
import { LiveKeyView } from "../views/KeyView";
import { Card } from "./Card";

export function KeyCard() {
  const { keySeconds, setKeySeconds } = useCardSettings();
  const { layout } = useWorkspace();
  return (
    <Card id="key">
      <LiveKeyView seconds={keySeconds} onSeconds={setKeySeconds} tabs={layout === "tabs"} />
    </Card>
  );
}
