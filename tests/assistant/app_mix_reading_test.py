#!/usr/bin/env python3
"""The mix reading in the real app's web view (run by with-xvfb.sh): the page
reads every fixture of fixtures/ (through window.orvellineMixReading, the
function the editor's probe steps call) and its results must be Node's for the
same fixtures: another JavaScript engine, so every text (verdicts, frequency
and number texts), every rounded figure and every key order must be the same.
The unrounded figures the report carries for the checks (band levels, depth
figures, the averaged reference, the pictures' band levels) come from the
engines' own log10 and pow, which may differ in the last bits: those agree
within 1e-9 dB.

usage: app_mix_reading_test.py <app> <node>
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
import editor_page_test as base  # noqa: E402

FIXTURES = os.path.join(HERE, "fixtures")
CHUNK = 50000
# Where the report holds unrounded figures.
RAW = ("levels", "corridorSource", "before", "after")


def compare(page, node, path, out):
    """Walks both results in step; notes each difference, and counts the raw
    figures that differ only in their last bits."""
    if isinstance(node, dict):
        if not isinstance(page, dict) or list(page) != list(node):
            out["differences"].append(f"{path}: keys {list(page) if isinstance(page, dict) else page} vs {list(node)}")
            return
        for k in node:
            compare(page[k], node[k], f"{path}.{k}", out)
    elif isinstance(node, list):
        if not isinstance(page, list) or len(page) != len(node):
            out["differences"].append(f"{path}: {str(page)[:80]} vs {str(node)[:80]}")
            return
        for i, (a, b) in enumerate(zip(page, node)):
            compare(a, b, f"{path}[{i}]", out)
    elif isinstance(node, (int, float)) and not isinstance(node, bool) and isinstance(page, (int, float)):
        if page == node:
            return
        raw = any(f".{k}" in path for k in RAW)
        if raw and abs(page - node) <= 1e-9 * max(1.0, abs(node)):
            out["raw"] += 1
        else:
            out["differences"].append(f"{path}: {page!r} vs {node!r}")
    elif page != node or type(page) is not type(node):
        out["differences"].append(f"{path}: {str(page)[:120]!r} vs {str(node)[:120]!r}")


def node_report(node, files, out):
    subprocess.run([node, os.path.join(HERE, "write_mix_report.mjs"), *files, out], check=True, timeout=300)
    with open(out, encoding="utf-8") as f:
        return f.read()


def main():
    app, node = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    files = sorted(os.path.join(FIXTURES, f) for f in os.listdir(FIXTURES) if f.endswith(".json"))
    expected = node_report(node, files, os.path.join(home, "node_report.json"))
    fixtures = [json.load(open(f, encoding="utf-8")) for f in files]

    # The first step reads the fixtures in the page and answers with the
    # text's length; the next ones hand the text over in pieces.
    # The page's text may be a little longer or shorter than Node's.
    chunks = (len(expected) + CHUNK - 1) // CHUNK + 1
    steps = os.path.join(home, "mix_steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("js 20 (() => { if (typeof window.orvellineMixReading !== 'function') return 'wait';"
                f" window.__mix = window.orvellineMixReading({json.dumps(fixtures, separators=(',', ':'))});"
                " return 'ok length ' + window.__mix.length; })()\n")
        for i in range(chunks):
            f.write(f"js 5 'ok ' + window.__mix.slice({i * CHUNK}, {(i + 1) * CHUNK})\n")

    probe = os.path.join(home, "probe.log")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": steps})
    try:
        texts = [text for _, text in base.wait_for_probe(proc, probe, 120, done="steps done")]
        base.check("steps done" in texts, "the probe ran the steps")
        failed = [t[:200] for t in base.failed_steps(texts)]
        base.check(not failed, f"every step finished ({failed})")
        answers = {}
        for t in texts:
            if t.startswith("step ") and " ok " in t:
                n, answer = t[5:].split(" ok ", 1)
                answers[int(n)] = answer
        length = int(answers.get(1, "length 0").split(" ")[1])
        page = "".join(answers.get(i + 2, "") for i in range((length + CHUNK - 1) // CHUNK))
        base.check(len(page) == length, f"the page's results arrived whole ({len(page)} of {length} characters)")
        out = {"differences": [], "raw": 0}
        try:
            compare(json.loads(page), json.loads(expected), "", out)
        except ValueError as e:
            out["differences"].append(f"the page's text is not JSON: {e}")
        for d in out["differences"][:20]:
            print("  differs:", d)
        base.check(not out["differences"],
                   f"the web view's results are Node's: texts, rounded figures and key orders ({len(files)} fixtures, "
                   f"{len(out['differences'])} differences)")
        print(f"{out['raw']} unrounded figures differ from Node's in their last bits only; "
              f"{'identical texts' if page == expected else 'texts differ only there'}")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
