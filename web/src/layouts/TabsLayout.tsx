// The tabs layout (the plug-in's): the one card of the current tab fills the
// window, as the tab bar's panel.
import { cards } from "../cards";
import { useWorkspace } from "../state/workspace";

export function TabsLayout() {
  const { tab, cardFocus } = useWorkspace();
  const Current = cards[tab];
  return (
    <main
      className={`main main--tabs main--one${cardFocus !== null ? " main--focus" : ""}`}
      role="tabpanel"
      id={`ovl-panel-${tab}`}
      aria-labelledby={`ovl-tab-${tab}`}
    >
      <Current key={tab} />
    </main>
  );
}
