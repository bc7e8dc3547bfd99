// The Live set this instance is in and the files of its project folder, as
// "vornProject" gives them: one current location per page (null until
// located), the notes of the two folders and the file-name form of a set's
// or chat's name.
//
// toSetLocation(value) → SetLocation | null (texts "" when absent, how
//   "unknown").
// currentSetLocation() / followSetLocation(listener) → unsubscribe.
// locateSet() → the location (also null) becomes the current one.
// chooseSet() → the chosen location; current only when it has a folder.
// openProjectFolder(scope); readProjectFile(scope, file) → text | null;
//   writeProjectFile(scope, file, text) → ok. Scope "project" needs a current
//   location with a folder; "global" is the folder every project shares.
// safeFileName(text) → a file name's part (runs of \ / : * ? " < > | made
//   "-", no leading dots, at most 80 characters, "Untitled" when empty).
// projectNotes() → the notes for the assistant's context, "" when none.
//
// Without the native side (the browser preview) every call answers null or
// false, and nothing is located.
import { callNative, hasBackend } from "../backend/bridge";
import { isObject } from "./types";

export interface SetLocation {
  name: string;
  project: string;
  als: string;
  folder: string;
  how: string;
  unsaved: boolean;
}

export type ProjectScope = "project" | "global";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function toSetLocation(value: unknown): SetLocation | null {
  if (!isObject(value)) return null;
  return {
    name: text(value.name),
    project: text(value.project),
    als: text(value.als),
    folder: text(value.folder),
    how: typeof value.how === "string" ? value.how : "unknown",
    unsaved: value.unsaved === true,
  };
}

let current: SetLocation | null = null;
const listeners = new Set<() => void>();

export const currentSetLocation = (): SetLocation | null => current;

export function followSetLocation(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function setCurrent(location: SetLocation | null): void {
  current = location;
  for (const listener of [...listeners]) listener();
}

// For the tests: the page as it starts.
export function resetSetLocation(): void {
  setCurrent(null);
}

async function project(args: Record<string, unknown>): Promise<unknown> {
  try {
    return await callNative("vornProject", args);
  } catch {
    return null;
  }
}

export async function locateSet(): Promise<SetLocation | null> {
  if (!hasBackend()) return null;
  const location = toSetLocation(await project({ action: "locate" }));
  setCurrent(location);
  return location;
}

export async function chooseSet(): Promise<SetLocation | null> {
  if (!hasBackend()) return null;
  const location = toSetLocation(await project({ action: "choose" }));
  if (location !== null && location.folder !== "") setCurrent(location);
  return location;
}

// The title of Live's main window, "" without one (or without the native side).
export async function liveWindowTitle(): Promise<string> {
  if (!hasBackend()) return "";
  return text(await project({ action: "title" }));
}

export async function openProjectFolder(scope: ProjectScope): Promise<void> {
  if (!hasBackend()) return;
  await project({ action: "open", scope });
}

const reachable = (scope: ProjectScope): boolean => hasBackend() && (scope !== "project" || (current?.folder ?? "") !== "");

export async function readProjectFile(scope: ProjectScope, file: string): Promise<string | null> {
  if (!reachable(scope)) return null;
  const r = await project({ action: "read", scope, file });
  return isObject(r) && r.ok === true && typeof r.text === "string" ? r.text : null;
}

export async function writeProjectFile(scope: ProjectScope, file: string, body: string): Promise<boolean> {
  if (!reachable(scope)) return false;
  const r = await project({ action: "write", scope, file, text: body });
  return isObject(r) && r.ok === true;
}

export const maxFilePartLength = 80;

export function safeFileName(name: string): string {
  // Leading dots and blanks both go, so that what is left never starts with a
  // dot (a hidden file, which the native side refuses).
  const cleaned = name.replace(/[\\/:*?"<>|]+/g, "-").replace(/^[\s.]+/, "").trim();
  const cut = [...cleaned].slice(0, maxFilePartLength).join("");
  return cut === "" ? "Untitled" : cut;
}

export async function projectNotes(): Promise<string> {
  const [standing, here] = await Promise.all([readProjectFile("global", "notes.md"), readProjectFile("project", "notes.md")]);
  const parts: string[] = [];
  if ((standing ?? "").trim() !== "") parts.push(`The producer's standing notes (for every project):\n${standing}`);
  if ((here ?? "").trim() !== "") {
    const name = current?.name ?? "";
    parts.push(`Notes for this project${name !== "" ? ` (${name})` : ""}:\n${here}`);
  }
  return parts.join("\n\n");
}
