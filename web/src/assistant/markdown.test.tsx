// The reply renderer: its block and inline rules, the same texts read by an
// independent CommonMark implementation (where the two are meant to agree,
// and where they knowingly differ), and replies that try to smuggle markup in.
import { Node, Parser } from "commonmark";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { readBlocks, readInline, type Span } from "./markdown";
import { Markdown } from "./views/Markdown";

describe("blocks", () => {
  it.each([
    ["a paragraph joins its lines", "one\ntwo\n\nthree", [{ kind: "p", text: "one\ntwo" }, { kind: "p", text: "three" }]],
    ["CR LF is a line feed", "one\r\ntwo\r\n\r\n- a\r\n- b", [{ kind: "p", text: "one\ntwo" }, { kind: "list", ordered: false, items: ["a", "b"] }]],
    ["a fence keeps its lines as they are", "```\n**x**\n  - y\n```\nafter", [{ kind: "code", text: "**x**\n  - y" }, { kind: "p", text: "after" }]],
    ["an indented fence with a language", "  ```js\nlet a = 1;\n  ```", [{ kind: "code", text: "let a = 1;" }]],
    ["an unclosed fence takes the rest", "before\n```\ncode\n\n- not a list", [{ kind: "p", text: "before" }, { kind: "code", text: "code\n\n- not a list" }]],
    ["a fence ends a paragraph", "text\n```\nc\n```", [{ kind: "p", text: "text" }, { kind: "code", text: "c" }]],
    ["bullets with - and *", "- a\n* b\n  -   c", [{ kind: "list", ordered: false, items: ["a", "b", "c"] }]],
    ["numbers with . and )", "1. a\n2) b\n10. c", [{ kind: "list", ordered: true, items: ["a", "b", "c"] }]],
    ["a bullet after a numbered list starts a new list", "1. a\n2. b\n- c", [
      { kind: "list", ordered: true, items: ["a", "b"] },
      { kind: "list", ordered: false, items: ["c"] },
    ]],
    ["a list item ends a paragraph", "Moves:\n- cut\n- nudge", [{ kind: "p", text: "Moves:" }, { kind: "list", ordered: false, items: ["cut", "nudge"] }]],
    ["a marker needs white space after it", "-5 dB\n*not a bullet*\n3.5 kHz", [{ kind: "p", text: "-5 dB\n*not a bullet*\n3.5 kHz" }]],
    ["a blank line ends a list", "- a\n\n- b", [{ kind: "list", ordered: false, items: ["a"] }, { kind: "list", ordered: false, items: ["b"] }]],
    ["blank lines make nothing", "\n  \n\t\n", []],
  ])("%s", (_what, text, blocks) => {
    expect(readBlocks(text)).toEqual(blocks);
  });
});

const s = (kind: Span["kind"], text: string): Span => ({ kind, text });

describe("inline", () => {
  it.each<[string, string, Span[]]>([
    ["code, bold and emphasis", "a `b` **c** *d* e", [s("text", "a "), s("code", "b"), s("text", " "), s("strong", "c"), s("text", " "), s("em", "d"), s("text", " e")]],
    ["an asterisk followed by a blank never opens emphasis", "a * b * c", [s("text", "a * b * c")]],
    ["a word between asterisks is emphasis", "a *b* c", [s("text", "a "), s("em", "b"), s("text", " c")]],
    ["inside code, asterisks stay", "`**x** *y*`", [s("code", "**x** *y*")]],
    ["code comes first at its place", "`a*`b*", [s("code", "a*"), s("text", "b*")]],
    ["two backticks open nothing at the first", "`` and `", [s("text", "`"), s("code", " and ")]],
    ["bold needs two closing asterisks", "**ab*c", [s("text", "*"), s("em", "ab"), s("text", "c")]],
    ["three asterisks", "***a***", [s("text", "*"), s("strong", "a"), s("text", "*")]],
    ["an unclosed marker is plain", "5 * 3 and `x", [s("text", "5 * 3 and `x")]],
    ["emphasis may end in a blank", "*a b *", [s("em", "a b ")]],
    ["markup and entities stay text", "<b>&amp;</b> https://x.io/?a=1&b=2", [s("text", "<b>&amp;</b> https://x.io/?a=1&b=2")]],
    ["nothing to format", "", []],
  ])("%s", (_what, text, spans) => {
    expect(readInline(text)).toEqual(spans);
  });
});

// Both readers' results in one shape: blocks as [kind, content] with the
// inline spans as [kind, text], neighbouring text merged.
type Shape = [string, unknown];
const merged = (spans: [string, string][]): [string, string][] =>
  spans.reduce<[string, string][]>((out, sp) => {
    const last = out.at(-1);
    if (last && last[0] === "text" && sp[0] === "text") last[1] += sp[1];
    else if (sp[1] !== "" || sp[0] !== "text") out.push([...sp]);
    return out;
  }, []);
const ourInline = (text: string) => merged(readInline(text).map((sp) => [sp.kind, sp.text]));
function ours(text: string): Shape[] {
  return readBlocks(text).map((b): Shape =>
    b.kind === "code" ? ["code", b.text] : b.kind === "p" ? ["p", ourInline(b.text)] : [b.ordered ? "ol" : "ul", b.items.map(ourInline)],
  );
}

function theirInline(node: Node | null): [string, string][] {
  const out: [string, string][] = [];
  for (let n = node; n !== null; n = n.next) {
    if (n.type === "text") out.push(["text", n.literal ?? ""]);
    else if (n.type === "softbreak") out.push(["text", "\n"]);
    else if (n.type === "code") out.push(["code", n.literal ?? ""]);
    else if (n.type === "strong" || n.type === "emph") {
      const inner = theirInline(n.firstChild);
      // Only a plain run inside counts as the same thing.
      out.push([n.type === "strong" ? "strong" : "em", inner.length === 1 && inner[0][0] === "text" ? inner[0][1] : JSON.stringify(inner)]);
    } else out.push([n.type, n.literal ?? ""]);
  }
  return merged(out);
}
function theirs(text: string): Shape[] {
  const out: Shape[] = [];
  for (let b = new Parser().parse(text).firstChild; b !== null; b = b.next) {
    if (b.type === "paragraph") out.push(["p", theirInline(b.firstChild)]);
    else if (b.type === "code_block") out.push(["code", (b.literal ?? "").replace(/\n$/, "")]);
    else if (b.type === "list") {
      const items: [string, string][][] = [];
      for (let item = b.firstChild; item !== null; item = item.next) items.push(item.firstChild?.type === "paragraph" ? theirInline(item.firstChild.firstChild) : []);
      out.push([b.listType === "ordered" ? "ol" : "ul", items]);
    } else out.push([b.type, b.literal ?? ""]);
  }
  return out;
}

describe("against CommonMark", () => {
  // What replies use, read the same way by both.
  it.each([
    "The **Pads** pile up 4 dB at `250 Hz` under the *bass*.",
    "one\ntwo\n\nthree",
    "one\r\ntwo\r\n\r\nthree",
    "- cut 2.5 dB\n- nudge the vocal\n- and listen",
    "* one\n* two",
    "1. listen\n2. diagnose\n3. fix",
    "1) a\n2) b",
    "1. a\n2. b\n- c",
    "Moves:\n- cut\n- nudge",
    "```\n**x** <b>\n```\nafter",
    "```json\n{\"a\": 1}\n```",
    "before\n```\ncode\n\n- not a list",
    "a * b * c and a *b* c",
    "`**x** *y*` stays",
    "-5 dB and 3.5 kHz",
    "https://example.com/mix?a=1 stays text",
    "**bold** then *em* then `code`",
  ])("%j", (text) => {
    expect(ours(text)).toEqual(theirs(text));
  });

  // Where this renderer knowingly reads less than CommonMark; each must
  // still differ, or the list is stale.
  it.each([
    ["lazy continuation of an item", "- item\ncontinued"],
    ["- and * make one list here", "- a\n* b"],
    ["'.' and ')' make one list here", "1. a\n2) b"],
    ["a loose list is two lists here", "- a\n\n- b"],
    ["a numbered list not starting at 1 interrupts a paragraph here", "text\n2. item"],
    ["spans do not nest", "**bold `code`**"],
    ["emphasis closing after a blank", "*a *"],
    ["underscores are not emphasis", "_word_"],
    ["three asterisks", "***a***"],
    ["backslash escapes", "\\*not\\*"],
    ["code spans keep their blanks and single backticks", "` a `"],
    ["any fence line closes a block", "```\n```js\nx\n```"],
    ["headings are paragraphs", "# Title"],
    ["indented code is a paragraph", "    code"],
    ["thematic breaks are list items", "* * *"],
    ["HTML is text", "<b>x</b>"],
    ["entities are text", "a &amp; b"],
    ["autolinks are text", "<https://example.com>"],
  ])("%s", (_what, text) => {
    expect(ours(text)).not.toEqual(theirs(text));
  });
});

// Every element the renderer made, from React's static markup (text and
// attribute values are escaped there, so every "<" is an element).
const elements = (html: string) => [...html.matchAll(/<(\/?)([a-zA-Z][^\s/>]*)([^>]*)>/g)].map((m) => ({ close: m[1] === "/", tag: m[2], attrs: m[3].trim() }));
const textOf = (html: string) =>
  html
    .replace(/<[^>]*>/g, "")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, "&");
const allowed = new Set(["pre", "code", "ul", "ol", "li", "p", "strong", "em"]);
const allowedAttrs = new Set(["", 'class="md__pre"', 'class="md__list"', 'class="md__p"']);

describe("replies that try to smuggle markup in", () => {
  it.each([
    ["a script tag", "Hi <script>alert(1)</script> there", "Hi <script>alert(1)</script> there"],
    ["img with onerror", '<img src=x onerror="alert(1)">', '<img src=x onerror="alert(1)">'],
    ["a javascript: link", "[click](javascript:alert(1)) and <a href=\"javascript:alert(1)\">me</a>", '[click](javascript:alert(1)) and <a href="javascript:alert(1)">me</a>'],
    ["entities", "&lt;b&gt; &amp; &#60;i&#62; &quot;", "&lt;b&gt; &amp; &#60;i&#62; &quot;"],
    ["an html fence", "```html\n<iframe src=\"https://x\"></iframe>\n```", '<iframe src="https://x"></iframe>'],
    ["markup inside spans and items", '- **<b onclick="x">**\n- *<svg onload=1>*\n- `<style>*{}</style>`', '<b onclick="x"><svg onload=1><style>*{}</style>'],
    ["attribute-looking text", '1. class="evil" style="x"\n\np id=a', 'class="evil" style="x"p id=a'],
  ])("%s", (_what, text, content) => {
    const html = renderToStaticMarkup(<Markdown text={text} />);
    for (const e of elements(html)) {
      expect(allowed.has(e.tag), `element ${e.tag}`).toBe(true);
      expect(e.close ? e.attrs === "" : allowedAttrs.has(e.attrs), `attributes ${e.attrs}`).toBe(true);
    }
    expect(textOf(html)).toBe(content);
  });
});
