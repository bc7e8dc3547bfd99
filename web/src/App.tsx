// The page's root: the shared state, the header, the debug note, the layout
// the page address asks for and the two dialogs. The GUI checks' helpers are
// loaded only when a check asks for them.
import { lazy, Suspense, type ComponentType } from "react";
import { GridLayout } from "./layouts/GridLayout";
import { RailLayout } from "./layouts/RailLayout";
import { TabsLayout } from "./layouts/TabsLayout";
import { DebugNote } from "./shell/DebugNote";
import { Header } from "./shell/Header";
import { PageDialogs } from "./shell/PageDialogs";
import { checksAsked, type Layout } from "./shell/shell";
import { PageState } from "./state/PageState";
import { useWorkspace } from "./state/workspace";

const layouts: Record<Layout, ComponentType> = { tabs: TabsLayout, grid: GridLayout, focus: RailLayout };

const GuiChecks = checksAsked() ? lazy(() => import("./checks/GuiChecks")) : null;

function Page() {
  const { layout } = useWorkspace();
  const Main = layouts[layout];
  return (
    <div className="app app--orvelline" data-layout={layout}>
      <Header />
      <DebugNote />
      <Main />
      <PageDialogs />
      {GuiChecks !== null && (
        <Suspense fallback={null}>
          <GuiChecks />
        </Suspense>
      )}
    </div>
  );
}

export function App() {
  return (
    <PageState>
      <Page />
    </PageState>
  );
}
