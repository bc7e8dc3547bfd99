import { beforeEach, describe, expect, it } from "vitest";
import { defaultMeters, type MetersEvent, type SpectrumEvent } from "./records";
import { barBeatPhase, beatGate, metersStore, pushMeters, pushSpectrum, spectrumStore, ValueStore } from "./stores";
import { sampleSpectrum } from "./feeds";

function frame(ppq: number, sigNum = 4, sigDen = 4, playing = true, rmsL = ppq): MetersEvent {
  const barLength = (4 / sigDen) * sigNum;
  return { ...defaultMeters(), rmsL, transport: { playing, bpm: 120, ppq, barStart: Math.floor(ppq / barLength) * barLength, sigNum, sigDen } };
}

// Frames every 0.25 beats over some bars; returns the ppq of each stored one.
function run(bars: number, sigNum = 4, sigDen = 4): number[] {
  const stored: number[] = [];
  const barLength = (4 / sigDen) * sigNum;
  for (let ppq = 0; ppq < bars * barLength; ppq += 0.25) {
    pushMeters(frame(ppq, sigNum, sigDen));
    if (metersStore.get().rmsL === ppq) stored.push(ppq);
  }
  return stored;
}

beforeEach(() => {
  beatGate(null);
  metersStore.set({ ...defaultMeters(), rmsL: -1 });
  spectrumStore.set(null);
});

describe("bars and beats", () => {
  it.each([
    [{ ppq: 9.5, barStart: 8, sigNum: 4, sigDen: 4 }, { bar: 3, beat: 2, phase: 0.5 }],
    [{ ppq: 7.0, barStart: 6, sigNum: 6, sigDen: 8 }, { bar: 3, beat: 3, phase: 0 }],
    [{ ppq: 3, barStart: 4, sigNum: 3, sigDen: 4 }, { bar: 2, beat: 1, phase: 0 }],
  ])("%j is %j", (t, want) => {
    const e = { ...defaultMeters(), transport: { playing: true, bpm: 120, ...t } };
    expect(barBeatPhase(e)).toEqual(want);
  });
});

describe("beat gate", () => {
  it("runs free without a gate and while stopped", () => {
    expect(run(2).length).toBe(32);
    beatGate(3);
    for (let ppq = 0; ppq < 8; ppq += 0.25) pushMeters(frame(ppq, 4, 4, false));
    expect(metersStore.get().rmsL).toBe(7.75);
  });

  it("stores one frame per bar on the gate beat, and keeps the transport moving in between", () => {
    beatGate(3);
    expect(run(3)).toEqual([2, 6, 10]);
    // the last frame (ppq 11.75) was refused, but its transport shows
    expect(metersStore.get().rmsL).toBe(10);
    expect(metersStore.get().transport.ppq).toBe(11.75);
  });

  it("in 3/4 and 2/4 a gate beat past the bar's end acts as the last beat", () => {
    beatGate(4);
    expect(run(2, 3, 4)).toEqual([2, 5]);
    beatGate(3);
    expect(run(2, 2, 4)).toEqual([1, 3]);
  });

  it("setting the gate again lets the same beat through once more", () => {
    beatGate(1);
    pushMeters(frame(0));
    pushMeters(frame(0.5, 4, 4, true, 99));
    expect(metersStore.get().rmsL).toBe(0);
    beatGate(1);
    pushMeters(frame(0.5, 4, 4, true, 99));
    expect(metersStore.get().rmsL).toBe(99);
  });

  it("while gated the spectrum moves once per accepted meter frame; key, chroma, snapshots and peers stay live", () => {
    beatGate(1);
    const first = sampleSpectrum(0);
    pushMeters(frame(0));
    pushSpectrum(first);
    expect(spectrumStore.get()).toBe(first);
    pushMeters(frame(1));
    const second: SpectrumEvent = { ...sampleSpectrum(1), chroma: [1], peers: [{ id: 9, name: "New", colour: "#fff" }] };
    pushSpectrum(second);
    const stored = spectrumStore.get()!;
    expect(stored.avg).toBe(first.avg);
    expect(stored.chroma).toEqual([1]);
    expect(stored.peers[0].name).toBe("New");
    pushMeters(frame(4));
    pushSpectrum(second);
    expect(spectrumStore.get()).toEqual(second);
    expect(spectrumStore.get()!.avg).toBe(second.avg);
  });
});

describe("unchanged frames", () => {
  it("a spectrum frame equal to the stored one is not stored; a meters frame keeps the parts that did not change", () => {
    const first = sampleSpectrum(0);
    // the same frame as it comes again: equal, and every part a new object
    const again = (): SpectrumEvent => ({ ...structuredClone(first), chroma: [...first.chroma] });
    pushSpectrum(first);
    let told = 0;
    const leave = spectrumStore.subscribe(() => ++told);
    pushSpectrum(again());
    expect(told).toBe(0);
    expect(spectrumStore.get()).toBe(first);
    pushSpectrum({ ...again(), chroma: [1] });
    expect(told).toBe(1);
    expect(spectrumStore.get()!.avg).toBe(first.avg);
    leave();

    const wave = new Float32Array([0.5, 0.25]);
    pushMeters({ ...frame(1), wave });
    pushMeters({ ...frame(1.25), wave: new Float32Array([0.5, 0.25]) });
    expect(metersStore.get().transport.ppq).toBe(1.25);
    expect(metersStore.get().wave).toBe(wave);
  });
});

describe("value store", () => {
  it("notifies its listeners until they leave", () => {
    const store = new ValueStore(1);
    const seen: number[] = [];
    const leave = store.subscribe(() => seen.push(store.get()));
    store.set(2);
    leave();
    store.set(3);
    expect(seen).toEqual([2]);
    expect(store.get()).toBe(3);
  });

  it("stores but does not notify while the document is hidden", () => {
    const g = globalThis as { document?: unknown };
    const store = new ValueStore(0);
    let calls = 0;
    store.subscribe(() => ++calls);
    g.document = { hidden: true };
    try {
      store.set(5);
      expect([store.get(), calls]).toEqual([5, 0]);
      (g.document as { hidden: boolean }).hidden = false;
      store.set(6);
      expect(calls).toBe(1);
    } finally {
      delete g.document;
    }
  });
});
