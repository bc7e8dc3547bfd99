// The focus layout: the analyser card with one display at a time, a rail of
// the phase, loudness, key and depth cards beside it, and the bands card.
import { cards, sideCards } from "../cards";
import { AnalyserCard } from "../cards/AnalyserCard";
import { BandsCard } from "../cards/BandsCard";
import { useWorkspace } from "../state/workspace";

export function RailLayout() {
  const { cardFocus } = useWorkspace();
  return (
    <main className={`main main--rail${cardFocus !== null ? " main--focus" : ""}`}>
      <AnalyserCard />
      <aside className="rail">
        {sideCards.map((id) => {
          const Side = cards[id];
          return <Side key={id} />;
        })}
      </aside>
      <BandsCard />
    </main>
  );
}
