// The power (10^(level/10)) of each dB level of a spectrum array, worked out
// once per array: the space view's dots, the crowd grid and the envelope
// verdict read the same frame's arrays, and an event's arrays never change
// once decoded. Through exp, which is several times faster than pow here.
export const powerPerDb = Math.LN10 / 10;
const kept = new WeakMap<object, Float64Array>();

export function dbPowers(values: ArrayLike<number>): Float64Array {
  let out = kept.get(values);
  if (out === undefined || out.length !== values.length) {
    out = new Float64Array(values.length);
    for (let i = 0; i < values.length; ++i) out[i] = Math.exp(values[i] * powerPerDb);
    kept.set(values, out);
  }
  return out;
}

// An amplitude (or an amplitude ratio) in dB, -100 for none.
export const amplitudeDb = (x: number): number => (x > 0 ? 20 * Math.log10(x) : -100);
