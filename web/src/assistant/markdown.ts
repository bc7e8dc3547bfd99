// The little Markdown the assistant's replies use, read into plain blocks and
// spans. The view (views/Markdown.tsx) makes page elements from these and
// nothing else: no markup, entity or link in a reply ever reaches the page
// as such, and a URL stays text.
//
// readBlocks(text) → Block[]: CR LF becomes a line feed, then line by line:
//   - a line that starts (after leading white space) with three backticks
//     opens a code block running to the next such line, or to the end; the
//     closing line is dropped;
//   - a bullet ("-" or "*", white space, the item) or numbered item (digits,
//     "." or ")", white space, the item) starts a list that takes the lines
//     of the same kind after it;
//   - any other line that is not blank starts a paragraph that takes the
//     lines after it up to a blank line, a fence or a list item.
// readInline(text) → Span[], left to right, the first match at each place:
//   `code`, **bold**, *emphasis* (an asterisk followed by white space or
//   another asterisk never opens emphasis); everything else stays plain.
//   Spans do not nest: what is inside a match is shown as it is.

export type Block = { kind: "code"; text: string } | { kind: "list"; ordered: boolean; items: string[] } | { kind: "p"; text: string };

export type Span = { kind: "text" | "code" | "strong" | "em"; text: string };

const fence = /^\s*```/;
const bullet = /^\s*[-*]\s+(.*)$/s;
const numbered = /^\s*\d+[.)]\s+(.*)$/s;
const blank = /^\s*$/;

type ItemKind = "bullet" | "numbered";

function itemOf(line: string): { kind: ItemKind; text: string } | null {
  const b = bullet.exec(line);
  if (b) return { kind: "bullet", text: b[1] };
  const n = numbered.exec(line);
  if (n) return { kind: "numbered", text: n[1] };
  return null;
}

export function readBlocks(text: string): Block[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (fence.test(line)) {
      const body: string[] = [];
      ++i;
      while (i < lines.length && !fence.test(lines[i])) body.push(lines[i++]);
      ++i; // the closing fence, when there is one
      blocks.push({ kind: "code", text: body.join("\n") });
      continue;
    }
    const first = itemOf(line);
    if (first) {
      const items = [first.text];
      ++i;
      for (let next = i < lines.length ? itemOf(lines[i]) : null; next && next.kind === first.kind; next = i < lines.length ? itemOf(lines[i]) : null) {
        items.push(next.text);
        ++i;
      }
      blocks.push({ kind: "list", ordered: first.kind === "numbered", items });
      continue;
    }
    if (blank.test(line)) {
      ++i;
      continue;
    }
    const para = [line];
    ++i;
    while (i < lines.length && !blank.test(lines[i]) && !fence.test(lines[i]) && itemOf(lines[i]) === null) para.push(lines[i++]);
    blocks.push({ kind: "p", text: para.join("\n") });
  }
  return blocks;
}

const isBlank = (c: string) => /\s/.test(c);

export function readInline(text: string): Span[] {
  const spans: Span[] = [];
  let plain = "";
  const flush = () => {
    if (plain !== "") spans.push({ kind: "text", text: plain });
    plain = "";
  };
  const n = text.length;
  let at = 0;
  while (at < n) {
    // Only a backtick or an asterisk can open a span: jump to the next one.
    let next = at;
    while (next < n && text[next] !== "`" && text[next] !== "*") ++next;
    plain += text.slice(at, next);
    at = next;
    if (at >= n) break;
    if (text[at] === "`") {
      const close = text.indexOf("`", at + 1);
      if (close > at + 1) {
        flush();
        spans.push({ kind: "code", text: text.slice(at + 1, close) });
        at = close + 1;
        continue;
      }
    } else {
      // Each try below stops at the next asterisk, so a run of markers costs
      // no more than its length.
      if (text[at + 1] === "*") {
        const close = text.indexOf("*", at + 2);
        if (close > at + 2 && text[close + 1] === "*") {
          flush();
          spans.push({ kind: "strong", text: text.slice(at + 2, close) });
          at = close + 2;
          continue;
        }
      }
      const c = text[at + 1];
      if (c !== undefined && c !== "*" && !isBlank(c)) {
        const close = text.indexOf("*", at + 2);
        if (close > at + 1) {
          flush();
          spans.push({ kind: "em", text: text.slice(at + 1, close) });
          at = close + 1;
          continue;
        }
      }
    }
    plain += text[at];
    ++at;
  }
  flush();
  return spans;
}
