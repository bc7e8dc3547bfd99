// The "Next:" line the assistant ends a reply with, turned into chips.
//
// splitNextLine(text) → {body, next}. Only the reply's last line that is not
//   blank can be the Next line: optional blanks and asterisks, the word
//   "Next" (any case, a whole word: a blank, colon or asterisk or the end of
//   the line follows it), an optional colon and asterisks, then the items
//   separated by "|". Each item loses leading blanks, quotes, apostrophes,
//   asterisks, underscores and dashes and trailing blanks, quotes,
//   apostrophes, asterisks, underscores and dots; items of 2 to 59 characters
//   are kept, at most three. With any left, body is the text before that line
//   (trailing white space removed) and next the items; otherwise body is the
//   whole text and next is empty, so a "Next, …" sentence or a word like
//   "Nextly" never hides the rest of a reply.

export interface NextSplit {
  body: string;
  next: string[];
}

const nextLine = /^[ \t*]*next(?=[\s:*]|$)[ \t]*:?[ \t*]*(.*)$/i;
const leading = /^[\s"'“”‘’*_\-–—]+/;
const trailing = /[\s"'“”‘’*_.]+$/;

const length = (s: string) => [...s].length;

export function splitNextLine(text: string): NextSplit {
  const lines = text.split("\n");
  let last = lines.length - 1;
  while (last >= 0 && lines[last].trim() === "") --last;
  if (last < 0) return { body: text, next: [] };
  const found = nextLine.exec(lines[last].replace(/\r$/, ""));
  if (found === null) return { body: text, next: [] };
  const next = found[1]
    .split("|")
    .map((item) => item.replace(leading, "").replace(trailing, ""))
    .filter((item) => length(item) >= 2 && length(item) <= 59)
    .slice(0, 3);
  if (next.length === 0) return { body: text, next: [] };
  return { body: lines.slice(0, last).join("\n").trimEnd(), next };
}
