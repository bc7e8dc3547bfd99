// The page's two modal dialogs: Settings and the Live link.
import { findMyTrack, installLiveScript, setLivePort, testLiveLink } from "../backend/backend";
import { hasBackend } from "../backend/bridge";
import { AssistantSettingsSection } from "../assistant/views/AssistantSettingsSection";
import { ProjectSection } from "../assistant/views/ProjectSettings";
import { useAssistant } from "../state/assistant";
import { useDebugReport } from "../state/debugReport";
import { keepLiveStatus, pingLive, useLive } from "../state/liveLink";
import { usePageInfo } from "../state/pageInfo";
import { useReferences } from "../state/references";
import { useWorkspace } from "../state/workspace";
import { HostLoad } from "../views/HostLoad";
import { LivePanel } from "../views/LivePanel";
import { SettingsDialog, SettingsFacts } from "../views/SettingsDialog";
import { productInfo } from "./shell";
import { themes } from "./themes";

export function PageDialogs() {
  const w = useWorkspace();
  const info = usePageInfo();
  const live = useLive();
  const { instanceName, renameInstance } = useReferences();
  const { saveReport } = useDebugReport();
  const assistant = useAssistant();
  return (
    <>
      <SettingsDialog
        product={productInfo}
        open={w.settingsOpen}
        onClose={() => w.setSettingsOpen(false)}
        theme={w.theme}
        themes={themes}
        onTheme={w.chooseTheme}
        version={info.version}
        format={info.format}
        host=""
        connected={hasBackend()}
        liveText={live.settingsText}
        onOpenLive={() => {
          w.setSettingsOpen(false);
          w.setLiveOpen(true);
        }}
        assistantSetup={<AssistantSettingsSection state={assistant} onDone={() => w.setSettingsOpen(false)} />}
        onDebug={() => {
          w.setSettingsOpen(false);
          void saveReport();
        }}
        diagnostics={<SettingsFacts facts={[["Cost to the host", <HostLoad key="load" />]]} />}
        project={<ProjectSection />}
      />
      <LivePanel
        open={w.liveOpen}
        onClose={() => w.setLiveOpen(false)}
        status={live.status}
        selfName={instanceName}
        onRefresh={() => void pingLive()}
        onInstall={(dir) => installLiveScript(dir).then(keepLiveStatus)}
        onTest={testLiveLink}
        onSetPort={(port) => setLivePort(port).then(keepLiveStatus)}
        onAdopt={(name) => {
          renameInstance(name);
          w.setLiveOpen(false);
        }}
        onFindTrack={findMyTrack}
        onName={renameInstance}
      />
    </>
  );
}
