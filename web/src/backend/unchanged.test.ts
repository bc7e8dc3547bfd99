import { describe, expect, it } from "vitest";
import { keepUnchanged } from "./unchanged";

describe("keepUnchanged", () => {
  const frame = () => ({
    level: -12.5,
    silent: Number.NaN,
    wave: new Float32Array([0.25, -0.5, 1]),
    transport: { playing: true, ppq: 4 },
    traces: [{ name: "Kick", bands: new Float32Array([1, 2]) }, { name: "Bass", bands: new Float32Array([3]) }],
  });

  it("hands back the previous frame when nothing changed, NaN and equal bytes included", () => {
    const a = frame();
    expect(keepUnchanged(a, frame())).toBe(a);
  });

  it.each([
    ["a number", (f: ReturnType<typeof frame>) => ({ ...f, level: -12 }), ["level"]],
    ["one float of an array", (f: ReturnType<typeof frame>) => ({ ...f, wave: new Float32Array([0.25, -0.5, 0.999]) }), ["wave"]],
    ["a nested field", (f: ReturnType<typeof frame>) => ({ ...f, transport: { playing: true, ppq: 4.25 } }), ["transport"]],
    [
      "one trace of a list",
      (f: ReturnType<typeof frame>) => ({ ...f, traces: [f.traces[0], { name: "Bass", bands: new Float32Array([4]) }] }),
      ["traces", "traces.1"],
    ],
    ["a longer list", (f: ReturnType<typeof frame>) => ({ ...f, traces: [...f.traces, f.traces[0]] }), ["traces"]],
    ["an array's length", (f: ReturnType<typeof frame>) => ({ ...f, wave: new Float32Array([0.25, -0.5]) }), ["wave"]],
  ])("keeps every part but the changed ones (%s)", (_, change, changed) => {
    const a = frame();
    const next = change(frame());
    const kept = keepUnchanged(a, next);
    expect(kept).not.toBe(a);
    expect(kept).toEqual(next);
    const parts: [string, unknown, unknown][] = [
      ["level", kept.level, a.level],
      ["wave", kept.wave, a.wave],
      ["transport", kept.transport, a.transport],
      ["traces", kept.traces, a.traces],
      ["traces.0", kept.traces[0], a.traces[0]],
      ["traces.1", kept.traces[1], a.traces[1]],
    ];
    for (const [name, mine, before] of parts) {
      if (changed.includes(name)) expect(mine, name).not.toBe(before);
      else expect(mine, name).toBe(before);
    }
  });

  it("tells arrays of other kinds, nulls and missing fields apart", () => {
    expect(keepUnchanged<unknown>(new Float32Array([1]), new Int32Array([1065353216]))).toBeInstanceOf(Int32Array);
    const a: Record<string, unknown> = { ref: new Float32Array([1]), extra: 1 };
    const b: Record<string, unknown> = { ref: null, extra: 1 };
    expect(keepUnchanged(a, b)).toEqual(b);
    expect(keepUnchanged({ x: 1 } as Record<string, unknown>, { x: 1, y: undefined })).toEqual({ x: 1, y: undefined });
  });
});
