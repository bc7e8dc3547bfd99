#!/usr/bin/env python3
"""A chat of 1.5 million characters across the page bridge in the real app,
run by hand after a build.

Starts the standalone app (no audio device) under its own virtual display
(scripts/with-xvfb.sh); the editor's probe runs one page step that calls
"vornChat" as the page's saves and loads do: a "set" of a 1.5 M character
record (two texts taken in turn, so every call changes the state and tells
the host), a "get" that brings it back, and beside them in the same run the
same calls with a 20 character text. Each call is timed in the page from the
call to its answer (performance.now), median of the rounds.

usage: bench/chat_bridge_bench.py [--app PATH] [--rounds 12]
"""
import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))

STEP = r"""
(() => {
  const b = (window.__bench ??= { started: false, out: null });
  if (!b.started) {
    b.started = true;
    let id = 7700000;
    const call = (args) => new Promise((resolve) => {
      const mine = ++id;
      window.__JUCE__.backend.addEventListener('__juce__complete', (e) => { if (e.promiseId === mine) resolve(e.result); });
      window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'vornChat', params: [args], resultId: mine });
    });
    const big = (c) => JSON.stringify({ v: 1, messages: [{ role: 'user', text: c.repeat(1500000 - 60) }], history: { provider: 'subscription', session: '' } });
    const texts = [big('a'), big('b')];
    const small = ['{"v":1,"messages":[]}', '{"v":1,"messages":[ ]}'];
    const median = (xs) => [...xs].sort((p, q) => p - q)[Math.floor(xs.length / 2)];
    (async () => {
      const time = async (args) => { const t0 = performance.now(); const r = await call(args); return [performance.now() - t0, r]; };
      const out = { bigSet: [], bigGet: [], smallSet: [], smallGet: [], length: texts[0].length, gotBack: 0 };
      for (let i = 0; i < ROUNDS; ++i) {
        out.smallSet.push((await time({ action: 'set', text: small[i % 2] }))[0]);
        out.smallGet.push((await time({ action: 'get' }))[0]);
        out.bigSet.push((await time({ action: 'set', text: texts[i % 2] }))[0]);
        const [ms, r] = await time({ action: 'get' });
        out.bigGet.push(ms);
        out.gotBack = typeof r === 'string' ? r.length : -1;
      }
      b.out = { length: out.length, gotBack: out.gotBack, bigSet: median(out.bigSet), bigGet: median(out.bigGet), smallSet: median(out.smallSet), smallGet: median(out.smallGet) };
    })();
  }
  return b.out === null ? 'wait' : 'ok bench ' + JSON.stringify(b.out);
})()
"""


def child(app, rounds):
    import editor_page_test as base
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w") as f:
        f.write("js 240 " + " ".join(STEP.replace("ROUNDS", str(rounds)).split()) + "\n")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": steps, **base.null_device_env(home)})
    try:
        base.wait_for_probe(proc, probe, 300, done="steps done")
        texts = [t for _, t in base.read_probe(probe)]
        line = next((t for t in texts if " ok bench " in t), None)
        print(line.split(" ok bench ", 1)[1] if line else json.dumps({"error": texts[-3:]}))
    finally:
        base.close_app(proc)
        base.end_app(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build/processor/Orvelline_artefacts/RelWithDebInfo/Standalone/Orvelline"))
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        return child(args.app, args.rounds)
    xvfb = os.path.join(ROOT, "scripts", "with-xvfb.sh")
    out = subprocess.run([xvfb, sys.executable, os.path.abspath(__file__), "--child", "--app", args.app, "--rounds", str(args.rounds)],
                         capture_output=True, text=True, timeout=600)
    r = json.loads(out.stdout.strip().splitlines()[-1])
    if "error" in r:
        print(out.stdout, out.stderr[-2000:])
        return 1
    print(f"vornChat across the bridge, median of {args.rounds} rounds (ms, from the page's call to its answer)")
    print(f"  set, {r['length']:,} characters: {r['bigSet']:8.1f}    set, 20 characters: {r['smallSet']:6.2f}    ratio {r['bigSet'] / r['smallSet']:.0f}")
    print(f"  get, {r['gotBack']:,} characters: {r['bigGet']:8.1f}    get, 20 characters: {r['smallGet']:6.2f}    ratio {r['bigGet'] / r['smallGet']:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
