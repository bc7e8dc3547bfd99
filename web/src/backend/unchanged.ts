// A new frame with every part that equals the previous frame's replaced by
// the previous frame's own, so that views which compare by identity (the
// stores' selectors, the canvases' inputs) see an unchanged part as
// unchanged and skip their work; the previous frame itself when nothing
// changed at all. Typed arrays are equal when their bytes are.
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && Object.getPrototypeOf(v) === Object.prototype;

function sameBytes(a: ArrayBufferView, b: ArrayBufferView): boolean {
  if (a.byteLength !== b.byteLength || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  const words = a.byteLength % 4 === 0 && a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0;
  const x = words ? new Uint32Array(a.buffer, a.byteOffset, a.byteLength / 4) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  const y = words ? new Uint32Array(b.buffer, b.byteOffset, b.byteLength / 4) : new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
  return true;
}

export function keepUnchanged<T>(previous: T, next: T): T {
  if (Object.is(previous, next)) return previous;
  if (ArrayBuffer.isView(previous) && ArrayBuffer.isView(next)) return sameBytes(previous, next) ? previous : next;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let all = previous.length === next.length;
    const kept = next.map((v: unknown, i) => {
      const k = i < previous.length ? keepUnchanged(previous[i] as unknown, v) : v;
      if (!Object.is(k, previous[i])) all = false;
      return k;
    });
    return (all ? previous : kept) as T;
  }
  if (isPlainObject(previous) && isPlainObject(next)) {
    const keys = Object.keys(next);
    let all = keys.length === Object.keys(previous).length;
    const kept: Record<string, unknown> = {};
    for (const key of keys) {
      const v = key in previous ? keepUnchanged(previous[key], next[key]) : next[key];
      if (!(key in previous) || !Object.is(v, previous[key])) all = false;
      kept[key] = v;
    }
    return (all ? previous : kept) as T;
  }
  return next;
}
