// The grid layout: the analyser card, a column of the phase, loudness, key
// and depth cards, and the bands card.
import { cards, sideCards } from "../cards";
import { AnalyserCard } from "../cards/AnalyserCard";
import { BandsCard } from "../cards/BandsCard";
import { useWorkspace } from "../state/workspace";

export function GridLayout() {
  const { cardFocus } = useWorkspace();
  return (
    <main className={`main${cardFocus !== null ? " main--focus" : ""}`}>
      <AnalyserCard />
      <div className="column">
        {sideCards.map((id) => {
          const Side = cards[id];
          return <Side key={id} />;
        })}
      </div>
      <BandsCard />
    </main>
  );
}
