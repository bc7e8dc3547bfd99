// A reply rendered from its Markdown (markdown.ts): code blocks, lists and
// paragraphs with inline code, bold and emphasis. Every element is made here
// and every piece of the reply goes in as text, so nothing in a reply can
// become markup, an attribute or a link.
import { memo } from "react";
import { readBlocks, readInline } from "../markdown";
import "./Markdown.css";

function Inline({ text }: { text: string }) {
  return (
    <>
      {readInline(text).map((span, i) =>
        span.kind === "code" ? (
          <code key={i}>{span.text}</code>
        ) : span.kind === "strong" ? (
          <strong key={i}>{span.text}</strong>
        ) : span.kind === "em" ? (
          <em key={i}>{span.text}</em>
        ) : (
          span.text
        ),
      )}
    </>
  );
}

// The blocks alone, in order; the caller's element (class md) holds them.
// Replies do not change once shown, so a chat's older replies are not
// rendered again while a new one arrives.
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <>
      {readBlocks(text).map((block, i) => {
        if (block.kind === "code")
          return (
            <pre key={i} className="md__pre">
              <code>{block.text}</code>
            </pre>
          );
        if (block.kind === "list") {
          const items = block.items.map((item, j) => (
            <li key={j}>
              <Inline text={item} />
            </li>
          ));
          return block.ordered ? (
            <ol key={i} className="md__list">
              {items}
            </ol>
          ) : (
            <ul key={i} className="md__list">
              {items}
            </ul>
          );
        }
        return (
          <p key={i} className="md__p">
            <Inline text={block.text} />
          </p>
        );
      })}
    </>
  );
});
