// The power (10^(level/10)) of each dB level of a spectrum array, worked out
// once per array: the space view's dots and the crowd grid read the same
// frame's arrays, and an event's arrays never change once decoded.
const kept = new WeakMap<object, Float64Array>();

export function dbPowers(values: ArrayLike<number>): Float64Array {
  let out = kept.get(values);
  if (out === undefined || out.length !== values.length) {
    out = new Float64Array(values.length);
    for (let i = 0; i < values.length; ++i) out[i] = Math.pow(10, values[i] / 10);
    kept.set(values, out);
  }
  return out;
}
