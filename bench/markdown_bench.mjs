// Rendering replies: the reply renderer (blocks, spans and React elements,
// rendered to markup) for replies of 1, 10 and 100 KB and for 100 KB of
// adversarial inline text (runs of asterisks and backticks, openers that never
// close), each beside the same text rendered as one plain paragraph in the
// same run. The renderer is bundled for Node with the page's esbuild. Run by
// hand:
//
//   node bench/markdown_bench.mjs [rounds]
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../web");
const require = createRequire(path.join(web, "package.json"));
const esbuild = require("esbuild");
const rounds = Number(process.argv[2] ?? 20);

const folder = mkdtempSync(path.join(tmpdir(), "markdown-bench-"));
const out = path.join(folder, "renderer.cjs");
await esbuild.build({
  stdin: {
    contents: `
      import { createElement } from "react";
      import { renderToStaticMarkup } from "react-dom/server";
      export { readBlocks, readInline } from "./src/assistant/markdown";
      import { Markdown } from "./src/assistant/views/Markdown";
      export const render = (text) => renderToStaticMarkup(createElement(Markdown, { text }));
      export const plain = (text) => renderToStaticMarkup(createElement("p", null, text));`,
    resolveDir: web,
    loader: "tsx",
  },
  bundle: true,
  platform: "node",
  format: "cjs",
  jsx: "automatic",
  loader: { ".css": "empty" },
  define: { "process.env.NODE_ENV": '"production"' },
  outfile: out,
  logLevel: "error",
});
const { readBlocks, readInline, render, plain } = require(out);
rmSync(folder, { recursive: true, force: true });

const paragraph =
  "The **Pads** pile up about 4 dB at `250 Hz` under the *bass*; a 2.5 dB cut with Q 1.4 clears it.\n" +
  "- Cut 2.5 dB at 250 Hz on the Pads\n- Nudge the *Vocal* down 1 dB\n\n```\n{\"mud\": 4.1}\n```\n\n";
const reply = (bytes) => paragraph.repeat(Math.ceil(bytes / paragraph.length)).slice(0, bytes);
const kb = 1024;
// Each case at 10 and 100 KB: the time should grow about tenfold, not a
// hundredfold.
const cases = [
  ["reply", reply],
  ["asterisks", (n) => "a" + "*".repeat(n - 1)],
  ["backticks", (n) => "a" + "`".repeat(n - 1)],
  ["openers", (n) => "*a `b **c ".repeat(n / 10).slice(0, n)],
  ["one opener, no closer", (n) => "`" + "a".repeat(n - 1)],
  ["bold never closed", (n) => "**a*".repeat(n / 4)],
  ["emphasis pairs", (n) => "*a* ".repeat(n / 4)],
];

function median(fn) {
  fn();
  const samples = [];
  for (let i = 0; i < rounds; ++i) {
    const t0 = performance.now();
    fn();
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

const parseAll = (text) => readBlocks(text).map((b) => (b.kind === "p" ? readInline(b.text) : b.kind === "list" ? b.items.map(readInline) : b));
console.log(`median of ${rounds} rounds, ms; plain = the same text as one paragraph without formatting`);
console.log("case                   10 KB parse  100 KB parse   1 KB render  10 KB render  100 KB render  100 KB plain");
for (const [name, make] of cases) {
  const [one, ten, hundred] = [kb, 10 * kb, 100 * kb].map((n) => make(n));
  const r1 = median(() => render(one));
  const r10 = median(() => render(ten));
  const p10 = median(() => parseAll(ten));
  const p100 = median(() => parseAll(hundred));
  const r100 = median(() => render(hundred));
  const bare = median(() => plain(hundred));
  const cell = (v, w) => v.toFixed(3).padStart(w);
  console.log(`${name.padEnd(22)} ${cell(p10, 12)} ${cell(p100, 13)} ${cell(r1, 13)} ${cell(r10, 13)} ${cell(r100, 14)} ${cell(bare, 13)}`);
}
