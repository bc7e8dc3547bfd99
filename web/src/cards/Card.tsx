// The frame every card shares: a section with its title (the panel's help
// button, the bold title and its note) and, outside the tabs layout, the
// button that focuses the card.
import type { ReactNode } from "react";
import { PanelInfo } from "../controls";
import { isPanelId } from "../shell/panelHelp";
import type { TabId } from "../shell/shell";
import { useWorkspace } from "../state/workspace";

interface CardSpec {
  modifier: string;
  title?: string;
  note?: string;
}

export const cardSpecs: Record<TabId, CardSpec> = {
  analyser: { modifier: "card--scope" },
  phase: { modifier: "card--phase", title: "Phase", note: "post-filter output" },
  loudness: { modifier: "card--loudness", title: "Loudness & peaks" },
  key: { modifier: "card--key", title: "Key", note: "Krumhansl profile match on the output" },
  depth: { modifier: "card--depth", title: "Depth & competition", note: "front / back cues · shared energy with the reference" },
  bands: { modifier: "card--bands", title: "Bands", note: "double-click a knob to reset · shift for fine" },
  assistant: { modifier: "card--assistant", title: "Assistant", note: "Your mix engineer, listening through Orvelline" },
};

export function Card({ id, children }: { id: TabId; children?: ReactNode }) {
  const { layout, cardFocus, setCardFocus, setDisplayFocus } = useWorkspace();
  const spec = cardSpecs[id];
  const focused = cardFocus === id;
  return (
    <section className={`card ${spec.modifier}${focused ? " card--focus" : ""}`} data-card={id}>
      {spec.title !== undefined && (
        <div className="card__title">
          {isPanelId(id) && <PanelInfo id={id} />}
          <b>{spec.title}</b>
          {spec.note !== undefined && <span className="card__note">{spec.note}</span>}
          {layout !== "tabs" && (
            <button
              type="button"
              className={`card__focus${focused ? " card__focus--on" : ""}`}
              aria-pressed={focused}
              title={focused ? "Back to all panels (Esc)" : "Fill the window with this panel"}
              aria-label={focused ? "Back to all panels" : "Focus this panel"}
              onClick={() => {
                setCardFocus(focused ? null : id);
                setDisplayFocus(null);
              }}
            >
              {focused ? "⤡" : "⤢"}
            </button>
          )}
        </div>
      )}
      {children}
    </section>
  );
}
