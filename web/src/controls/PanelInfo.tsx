// The "?" at the start of a card's or pane's title: a disclosure holding the
// panel's help in three parts.
import { panelHelp, type PanelId } from "../shell/panelHelp";

export function PanelInfo({ id }: { id: PanelId }) {
  const help = panelHelp[id];
  return (
    <details className="info" data-panel={id}>
      <summary aria-label="What this panel shows" title="What this panel shows">
        ?
      </summary>
      <div className="info__body">
        <p>
          <b>What.</b> {help.what}
        </p>
        <p>
          <b>Read it.</b> {help.read}
        </p>
        <p>
          <b>Do.</b> {help.act}
        </p>
      </div>
    </details>
  );
}
