// Sets and sounds for the listening tools' tests (tests only): each scenario
// is a set for the fake Live and the sound of each part for the mix
// simulator (listenRig.ts).
import type { Scenario, Sound } from "./listenRig";

// A level per third from a few points (hz, dB), straight lines in log
// frequency between them and a 24 dB/octave fall outside them.
export function shape(points: [number, number][]): (hz: number) => number {
  return (hz) => {
    const x = Math.log2(hz);
    const first = points[0];
    const last = points[points.length - 1];
    if (hz <= first[0]) return first[1] - 24 * (Math.log2(first[0]) - x);
    if (hz >= last[0]) return last[1] - 24 * (x - Math.log2(last[0]));
    for (let i = 1; i < points.length; ++i) {
      const [h1, d1] = points[i];
      if (hz <= h1) {
        const [h0, d0] = points[i - 1];
        const t = (x - Math.log2(h0)) / (Math.log2(h1) - Math.log2(h0));
        return d0 + t * (d1 - d0);
      }
    }
    return last[1];
  };
}

const kickLevel = shape([[45, -26], [60, -18], [100, -22], [200, -40], [1000, -50], [4000, -46], [9000, -60]]);
const kick: Sound = { level: kickLevel, transient: 14 };
const bass: Sound = { level: shape([[45, -30], [70, -22], [180, -26], [400, -42], [1500, -60]]), transient: 3 };
const padsLevel = shape([[150, -45], [200, -24], [450, -24], [700, -40], [4000, -48], [9000, -58]]);
const pads: Sound = { level: padsLevel, pan: -0.1, width: 8 };
const keys: Sound = { level: shape([[150, -45], [200, -20], [450, -20], [700, -38], [3000, -48], [8000, -60]]), pan: 0.1 };
const upper = (top: number) => shape([[800, top - 31], [1500, top - 10], [2000, top], [3200, top], [6000, top - 14], [12000, top - 32]]);

// A user's EQ Eight with every band switched on (its own curve, flat here).
const allOn = {
  name: "EQ Eight",
  parameters: Object.fromEntries([1, 2, 3, 4, 5, 6, 7, 8].map((b) => [`${b} Filter On A`, 1])),
};
// A user's EQ Eight whose band 2 is switched off with settings of its own.
export const ownBand = {
  "2 Filter On A": 0,
  "2 Filter Type A": 5,
  "2 Frequency A": 0.8,
  "2 Gain A": 4.5,
  "2 Resonance A": 2,
};

// Muddy pads under louder keys (a mirror_eq clash a cut on the pads helps),
// strings and a guitar level with each other (a clash a 2 dB cut does not
// shrink), a short kick against a sustained bass (a duck). The pads sit
// between a user's EQ Eight with every band on and one after the instance;
// the guitar between one with a band of its own switched off and one after.
// With the strings and guitar 8 dB louder (upperDb -30), cutting the pads
// leaves the bus reading harsh: a cut that makes a new issue.
export const muddy = (upperDb = -38): Scenario => ({
  set: {
    tempo: 120,
    signature: [4, 4],
    tracks: [
      { name: "Kick", devices: ["Kick Rack", "Orvelline"] },
      { name: "Bass", kind: "midi", devices: ["Orvelline"], volume: 0.7 },
      { name: "Pads", kind: "midi", devices: [allOn, "Orvelline", "EQ Eight"], sends: [0.3] },
      { name: "Keys", kind: "midi", devices: ["Orvelline"] },
      { name: "Strings", kind: "midi", devices: ["Orvelline"] },
      { name: "Guitar", devices: [{ name: "EQ Eight", parameters: ownBand }, "Orvelline", "EQ Eight"] },
    ],
    returns: [{ name: "A Reverb", devices: ["Reverb"] }],
    master: { name: "Main", devices: ["Glue Compressor", "Limiter", "Orvelline"] },
  },
  sounds: {
    Kick: { ...kick, instrument: "Kick Rack" },
    Bass: bass,
    Pads: pads,
    Keys: keys,
    Strings: { level: upper(upperDb) },
    Guitar: { level: (hz) => upper(upperDb)(hz) - 0.5 },
  },
});

// A kick and a sub that share the low end out of phase, each in a group of
// its own, pads in a third group with a send to the reverb; a limiter on
// Main.
export const phase = (): Scenario => ({
  set: {
    tempo: 120,
    tracks: [
      { name: "Drums", kind: "group", devices: ["Orvelline"] },
      { name: "Kick", group: "Drums", devices: ["Orvelline"] },
      { name: "Low", kind: "group", devices: ["Orvelline"] },
      { name: "Sub", kind: "midi", group: "Low", devices: ["Orvelline"] },
      { name: "Music", kind: "group", devices: ["Orvelline"] },
      { name: "Pads", kind: "midi", group: "Music", devices: ["Orvelline"], sends: [0.3] },
    ],
    returns: [{ name: "A Reverb", devices: ["Reverb"] }],
    master: { name: "Main", devices: ["Glue Compressor", "Limiter", "Orvelline"] },
  },
  sounds: {
    Kick: { ...kick, coherent: "low" },
    Sub: { level: shape([[35, -24], [50, -19], [90, -30], [200, -70]]), coherent: "low", sign: -1 },
    Pads: pads,
  },
  limiter: -6,
});

// A bass ducked from the kick by its compressor's sidechain (a working
// ducker), pads under a Glue with its sidechain on and keyed to nothing (a
// dead one), a vocal whose compressor has no sidechain.
export const ducking = (): Scenario => ({
  set: {
    tempo: 120,
    tracks: [
      { name: "Kick", devices: ["Kick Rack", "Orvelline"] },
      { name: "Bass", kind: "midi", devices: ["Bass Synth", { name: "Compressor", parameters: { "S/C On": 1 } }, "Orvelline"] },
      { name: "Pads", kind: "midi", devices: ["Pad Synth", { name: "Glue Compressor", parameters: { "S/C On": 1 } }, "Orvelline"] },
      { name: "Vocal", devices: ["Compressor", "Orvelline"] },
    ],
    returns: [],
    master: { name: "Main", devices: ["Orvelline"] },
  },
  sounds: {
    Kick: { ...kick, instrument: "Kick Rack" },
    Bass: { ...bass, instrument: "Bass Synth" },
    Pads: { ...pads, instrument: "Pad Synth" },
    Vocal: { level: shape([[200, -50], [400, -28], [3000, -28], [8000, -50]]), transient: 7 },
  },
  ducks: [{ group: "Bass", key: "Kick", db: 4 }],
});

// A drums group as the key, with a nested group inside it and a track in it
// already muted by the user; the bass ducks from the whole group.
export const groupKey = (): Scenario => ({
  set: {
    tempo: 120,
    tracks: [
      { name: "Drums", kind: "group", devices: ["Orvelline"] },
      { name: "Kick", group: "Drums", devices: ["Orvelline"] },
      { name: "Perc", kind: "group", group: "Drums", devices: [] },
      { name: "Hat", group: "Perc", devices: [] },
      { name: "Shaker", group: "Perc", devices: [], mute: true },
      { name: "Bass", kind: "midi", devices: [{ name: "Compressor", parameters: { "S/C On": 1 } }, "Orvelline"] },
    ],
    returns: [],
    master: { name: "Main", devices: ["Orvelline"] },
  },
  sounds: {
    Kick: kick,
    Hat: { level: shape([[4000, -40], [9000, -30], [14000, -36]]), transient: 15 },
    Shaker: { level: shape([[5000, -40], [10000, -34]]), transient: 12 },
    Bass: bass,
  },
  ducks: [{ group: "Bass", key: "Drums", db: 3 }],
});

// A song: an intro (bars 1-8) and a drop (bars 9-16) only half a dB louder.
export const song = (): Scenario => ({
  set: {
    tempo: 120,
    tracks: [
      { name: "Drums", kind: "group", devices: ["Orvelline"] },
      { name: "Kick", group: "Drums", devices: [] },
      { name: "Pads", kind: "midi", devices: ["Orvelline"] },
    ],
    returns: [],
    master: { name: "Main", devices: ["Orvelline"] },
  },
  sounds: {
    Kick: { level: (hz, bar) => kickLevel(hz) - (bar <= 8 ? 6 : 0), transient: 14 },
    Pads: { level: padsLevel },
  },
});
