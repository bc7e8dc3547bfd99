// The version history shown in Settings, newest first. The newest entry is
// the product's version: the page's build refuses to finish otherwise.

export interface ReleaseNote {
  version: string;
  date: string; // yyyy-mm-dd
  title: string;
  notes: string[];
}

export const releaseNotes: ReleaseNote[] = [
  {
    version: "0.17.0",
    date: "2026-11-10",
    title: "Listening and fixing in a loop",
    notes: [
      "The assistant plays the section it is working on, makes its move and listens again before it tells you what changed.",
      "Every move it makes in Live has a card you can undo from.",
      "Capture a snapshot over Live's loop brace as well as over bars or seconds.",
    ],
  },
  {
    version: "0.16.0",
    date: "2026-11-08",
    title: "Band by band",
    notes: [
      "The Bands tab gathers the listen bands, the sweep, the trouble spots and the crossover in one place.",
      "Solo the low, mid or high band of the crossover and set its gain.",
      "Knobs reset on a double-click and move finely with Shift.",
      "The trouble-spot filters can cut as well as boost.",
      "The ear trainer plays pink noise through the band you pick.",
    ],
  },
  {
    version: "0.15.0",
    date: "2026-11-08",
    title: "Try a move and hear it",
    notes: [
      "Before/after experiments flip this instance's polarity or put a bell cut on an EQ Eight, measure the low end against the reference and let you keep the change or put it back.",
      "Find my track names the instance after the Live track it sits on.",
    ],
  },
  {
    version: "0.14.1",
    date: "2026-11-07",
    title: "Mix readings you can trust",
    notes: [
      "True peak is measured on four-times oversampled audio.",
      "Integrated loudness and loudness range follow EBU R128 gating.",
      "Correlation ignores silence instead of reading it as wide.",
    ],
  },
  {
    version: "0.14.0",
    date: "2026-11-01",
    title: "An assistant that mixes",
    notes: [
      "A mix assistant in its own tab reads Orvelline's readings and talks you through the mix.",
      "Use your own Anthropic or OpenAI key, or your Claude subscription through Claude Code.",
      "It can change volumes, pans, sends and devices in Live, and every change is recorded.",
      "It compares your mix with the references and the snapshots you keep.",
      "Chats are kept per Live set, with notes of their own.",
      "Keys are stored protected by the operating system.",
      "Nothing is sent anywhere until you pick a provider.",
    ],
  },
  {
    version: "0.13.0",
    date: "2026-11-01",
    title: "A tab for each job, flat",
    notes: [
      "The workspace has a tab for each job: Analyser, Loudness, Key, Depth, Phase, Bands and Assistant.",
      "A flatter look with fewer borders.",
      "Pick a colour theme in Settings; Tallisk follows the same choice.",
      "Every panel has a \"?\" that explains what it shows.",
      "The last tab you used is there when you come back.",
      "The header shows the transport and the reference at a glance.",
      "Settings, About and the version history live behind the cog.",
    ],
  },
  {
    version: "0.12.3",
    date: "2026-10-26",
    title: "Whole-tick readings",
    notes: ["Live readings and captures hear the whole tick, not one block of it."],
  },
  {
    version: "0.12.2",
    date: "2026-10-25",
    title: "No white flash",
    notes: ["No white flash when the editor opens."],
  },
  {
    version: "0.12.1",
    date: "2026-10-25",
    title: "Closing the editor",
    notes: ["Closing the editor no longer hangs or crashes Live."],
  },
  {
    version: "0.12.0",
    date: "2026-10-25",
    title: "The key by ear",
    notes: ["A key view that names the key of what is playing, with its Camelot code and how sure it is."],
  },
  {
    version: "0.11.0",
    date: "2026-10-25",
    title: "Readings for Tallisk",
    notes: [
      "Every instance publishes its readings once a second for Tallisk and the other instances.",
      "Tallisk can ask any instance to capture a snapshot.",
    ],
  },
  {
    version: "0.10.0",
    date: "2026-10-03",
    title: "Seven EQ lessons",
    notes: ["Quiet-not-thin and harsh (tonal or transient) alerts, the Before trace, and sweeping to a trouble spot."],
  },
];

// Why the list does not fit the product version, or null when it does.
export function releaseNotesProblem(notes: readonly ReleaseNote[], productVersion: string): string | null {
  if (notes.length === 0) return "The version history is empty.";
  if (notes[0].version !== productVersion)
    return `The newest entry of the version history is ${notes[0].version}, but the product is version ${productVersion}.`;
  return null;
}
