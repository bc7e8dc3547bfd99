// The Assistant card (the tabs layout only): the mix assistant's panel, given
// what the page knows about this instance, its peers and the Live link.
import { hasBackend } from "../backend/bridge";
import { AssistantContent } from "../assistant/views/AssistantContent";
import { useAssistant } from "../state/assistant";
import { useLiveLine } from "../state/liveLink";
import { useReferences } from "../state/references";
import { useWorkspace } from "../state/workspace";
import { Card } from "./Card";

export function AssistantCard() {
  const { settings } = useAssistant();
  const { query, setSettingsOpen } = useWorkspace();
  const { instanceName, peers } = useReferences();
  const live = useLiveLine();
  return (
    <Card id="assistant">
      <AssistantContent
        settings={settings}
        onSetup={() => setSettingsOpen("assistant")}
        instance={instanceName}
        peers={peers.map((p) => p.name)}
        live={live}
        demo={!hasBackend() && query.demo === "chat"}
      />
    </Card>
  );
}
