import { describe, expect, it } from "vitest";
import { splitNextLine } from "./nextLine";

describe("splitNextLine", () => {
  it.each([
    ["the plain line", "Cut 2 dB.\n\nNext: Tame the vocal | Check kick against bass | Compare with Ref A", "Cut 2 dB.", ["Tame the vocal", "Check kick against bass", "Compare with Ref A"]],
    ["in bold, two items", "Done.\n**Next:** Listen again | Now the low end", "Done.", ["Listen again", "Now the low end"]],
    ["any case, no colon, quotes and dots", 'Done.\nnext "Sweep the mids." | \'Solo the pads\'', "Done.", ["Sweep the mids", "Solo the pads"]],
    ["items lose their marks", "x\nNext: - _*A/B the cut*_ | **“Mute it”**", "x", ["A/B the cut", "Mute it"]],
    ["a one-letter item is dropped", "x\nNext: A | Check the bass", "x", ["Check the bass"]],
    ["a 60-character item is dropped, 59 stays", `x\nNext: ${"a".repeat(60)} | ${"b".repeat(59)}`, "x", ["b".repeat(59)]],
    ["at most three", "x\nNext: one1 | two2 | three | four", "x", ["one1", "two2", "three"]],
    ["trailing blank lines and CR LF", "Body\r\nNext: Listen again | Undo it\r\n\r\n  \n", "Body", ["Listen again", "Undo it"]],
    ["the whole reply", "Next: Listen again | Undo it", "", ["Listen again", "Undo it"]],
    // Only the last line can be the Next line, and only "Next" as a word.
    ["Next in the middle", "Next, cut the pads at 250 Hz.\nThen listen again.", "Next, cut the pads at 250 Hz.\nThen listen again.", []],
    ["Next: in the middle", "Next: the pads.\nThey pile up at 250 Hz.", "Next: the pads.\nThey pile up at 250 Hz.", []],
    ["a sentence starting Next, last", "Cut 2 dB on the pads.\nNext, cut the pads at 250 Hz.", "Cut 2 dB on the pads.\nNext, cut the pads at 250 Hz.", []],
    ["Nextly", "Done.\nNextly | we listen", "Done.\nNextly | we listen", []],
    ["no items of a usable length", "Done.\nNext: a | b", "Done.\nNext: a | b", []],
    ["no Next line", "Just text.", "Just text.", []],
    ["empty", "", "", []],
  ])("%s", (_what, text, body, next) => {
    expect(splitNextLine(text)).toEqual({ body, next });
  });
});
