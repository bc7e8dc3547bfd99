// The Project page's texts and its Folder fact, without a view.
//
// folderFact(location) → {text, warn}: without a location it works only in
// the plug-in; an unsaved set is asked to be saved; with a folder, the folder
// and how it was found; else the set could not be found (a warning whenever
// a location has no folder).
import type { SetLocation } from "./project";

export const projectTexts = {
  lead: "Each set keeps a .vornlabs folder beside its .als: notes for this project, the assistants' chats as readable copies, and Tallisk's working key. Notes for every project are kept once, in the global VornLabs folder.",
  noLocation: "Works inside the plug-in, in Live.",
  unsaved: "This set hasn't been saved yet. Save it in Live and its folder is found.",
  projectHint: "The track, its references, what it needs. Kept in .vornlabs/notes.md beside the set.",
  globalHint: "Your style, your chain, what you always want. Kept in VornLabs/global/notes.md.",
  closing: "Beside the set, .vornlabs also keeps each assistant's chat as a readable copy, and Tallisk's working key. The chats are saved in the set too.",
};

const howTexts: Record<string, string> = {
  remembered: "as remembered with the set",
  log: "from Live's log",
  search: "in your set folders",
  chosen: "as you chose it",
};

export const howText = (how: string): string => howTexts[how] ?? "";

export function folderFact(location: SetLocation | null): { text: string; warn: boolean } {
  if (location === null) return { text: projectTexts.noLocation, warn: false };
  if (location.unsaved) return { text: projectTexts.unsaved, warn: true };
  if (location.folder !== "") {
    const how = howText(location.how);
    return { text: how !== "" ? `${location.folder} (found ${how})` : location.folder, warn: false };
  }
  const which = location.name !== "" ? `"${location.name}"` : "this set";
  return { text: `Couldn't find where ${which} is saved. Choose its .als once and it is remembered with the set.`, warn: true };
}
