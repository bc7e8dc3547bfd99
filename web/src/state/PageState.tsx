// Everything the cards share, held for the page's life, and the two feeds
// that fill the meters and spectrum stores. The providers nest in the order
// in which they read each other.
import type { ReactNode } from "react";
import { useMeterFeed, useSpectrumFeed } from "../backend/feeds";
import { pushMeters, pushSpectrum } from "../backend/stores";
import { PanesProvider } from "./analyserPanes";
import { AssistantProvider } from "./assistant";
import { CardSettingsProvider } from "./cardSettings";
import { DebugReportProvider } from "./debugReport";
import { LiveProvider } from "./liveLink";
import { MonitorProvider } from "./monitorRelays";
import { PageInfoProvider } from "./pageInfo";
import { ReferencesProvider } from "./references";
import { WorkspaceProvider } from "./workspace";

export function PageState({ children }: { children: ReactNode }) {
  useMeterFeed(pushMeters);
  useSpectrumFeed(pushSpectrum);
  return (
    <WorkspaceProvider>
      <PageInfoProvider>
        <MonitorProvider>
          <ReferencesProvider>
            <LiveProvider>
              <PanesProvider>
                <CardSettingsProvider>
                  <AssistantProvider>
                    <DebugReportProvider>{children}</DebugReportProvider>
                  </AssistantProvider>
                </CardSettingsProvider>
              </PanesProvider>
            </LiveProvider>
          </ReferencesProvider>
        </MonitorProvider>
      </PageInfoProvider>
    </WorkspaceProvider>
  );
}
