// The help behind each card's and pane's "?": what the panel shows, how to
// read it and what to do about it. The texts name the page's controls by the
// labels they carry, listed in helpControlLabels.

export interface PanelHelp {
  what: string;
  read: string;
  act: string;
}

export const panelHelp = {
  wave: {
    what: "The waveform over time. The bright trace is this track; the reference is drawn behind it when there is one.",
    read: "Longer time bases show an envelope instead of samples. With a Beat picked, each picture starts on that beat of the bar, so bars line up from one update to the next.",
    act: "Look for peaks that stand far above the body of the sound: they use up headroom without adding loudness. Hold freezes the picture so you can look closely.",
  },
  spectrum: {
    what: "Level per frequency, 20 Hz to 20 kHz. This track is Main; the reference, the other instances and your snapshots are drawn over it.",
    read: "Slope 3 makes pink noise read flat, so a tilt down of 1.5 to 2 dB per octave is what finished records look like. Where Main stands above the reference over a wide range, that range is too loud in your mix.",
    act: "Press Before, make one move, and compare the live curve with the dashed one. Fix wide differences on the track that causes them rather than on the bus.",
  },
  space: {
    what: "Where things sit: frequency up the side, stereo position across. Each instance has its colour and the reference its own.",
    read: "Wheel to zoom into a region; double-click to reset. With Crowd on, orange cells are places where two or more tracks share the same frequencies and position.",
    act: "Where tracks fight, move one of them: cut it there, pan it elsewhere or push it further back.",
  },
  stage: {
    what: "The landscape as a picture: every track placed by how wide it is and how close it sounds.",
    read: "Front is the bottom. Tracks near the top sound distant, tracks spread across sound wide.",
    act: "If the lead sits as far back as the pads, give it more attack and brightness or less reverb.",
  },
  phase: {
    what: "How the two channels, and your track against the reference, agree in time. The goniometer draws left against right; the meters read correlation from -1 to +1.",
    read: "Near +1 is safe in mono, near 0 is wide, below 0 cancels when summed. Main to Ref below 150 Hz answers whether the bass and the kick are adding up or cancelling.",
    act: "If the low end cancels, try Invert on one channel and listen. Turn on Level match to compare with the reference at the same loudness.",
  },
  loudness: {
    what: "EBU R128 loudness: momentary, short-term and integrated, plus loudness range, true peak and clips.",
    read: "Integrated is the figure for everything since the last reset; short-term follows the last three seconds. A true peak above -1 dBTP can clip once the mix is encoded.",
    act: "Mix for shape first and level last. Before judging the tone against a reference, turn on Level match so that loudness does not decide for you.",
  },
  key: {
    what: "The musical key, from the energy in each of the twelve pitch classes matched against Krumhansl key profiles.",
    read: "The bars show how strong each pitch class is; the margin says how clearly the best key beats the runner-up. A small margin means the relative major or minor is just as likely.",
    act: "Use the Camelot code to pick compatible reference tracks and to check a sample sits in the song's key.",
  },
  depth: {
    what: "Front-to-back placement from four cues the ear uses: brightness, attack, width and air. Returns and EQ read the reverbs and equalisers of your Live set.",
    read: "The Main and Ref markers show where your track sits against the reference. Competing zones are the ranges where both carry the most energy at once.",
    act: "Click a competing zone to cut it; its Cut mark shows where. In EQ, Bypass my chain switches off everything before Orvelline so you hear the track raw.",
  },
  bands: {
    what: "Listening tools. Solo a band, sweep for a trouble spot, split the sound into low, mid and high, or train your ear with pink noise.",
    read: "Learn the five trouble spots with the trainer first. A band that sounds worse on its own than the rest is usually the one to fix.",
    act: "When a spot sounds harsh or boxy, set the band to Cut and take a few dB out, then compare with it off.",
  },
} satisfies Record<string, PanelHelp>;

export type PanelId = keyof typeof panelHelp;

export const panelIds = Object.keys(panelHelp) as PanelId[];

// The controls the help names, and the panel each is found on.
export const helpControlLabels: { label: string; panel: PanelId }[] = [
  { label: "Beat", panel: "wave" },
  { label: "Hold", panel: "wave" },
  { label: "Before", panel: "spectrum" },
  { label: "Crowd", panel: "space" },
  { label: "Invert", panel: "phase" },
  { label: "Level match", panel: "phase" },
  { label: "Cut", panel: "depth" },
  { label: "Bypass my chain", panel: "depth" },
];

// The sentences of a help text: split after a full stop followed by a blank.
export function sentences(text: string): string[] {
  return text.split(/(?<=[.!?])\s+(?=[A-Z])/).filter((s) => s.trim() !== "");
}

export const isPanelId = (v: unknown): v is PanelId => typeof v === "string" && Object.hasOwn(panelHelp, v);
