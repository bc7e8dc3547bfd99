// For the tests: "vornProject" and "vornChat" as the native side answers
// them, over files kept in memory, so that the page's project and chat
// modules run end to end without the plug-in. The folder and file-name rules
// are the native side's own (tests/assistant checks them there).
import type { SetLocation } from "./project";

export interface ProjectStandIn {
  location: SetLocation | null;
  title: string;
  chat: string;
  chatSets: number;
  files: Map<string, string>;
  failWrites: boolean;
  calls: Record<string, unknown>[];
  call(name: string, arg: unknown): Promise<unknown>;
}

export const globalDir = "/home/u/.config/VornLabs/global";

export function projectStandIn(): ProjectStandIn {
  const s: ProjectStandIn = {
    location: null,
    title: "",
    chat: "",
    chatSets: 0,
    files: new Map(),
    failWrites: false,
    calls: [],
    async call(name, arg) {
      const a = (arg ?? {}) as Record<string, unknown>;
      s.calls.push({ native: name, ...a });
      if (name === "vornChat") {
        if (a.action !== "set") return s.chat;
        if (a.text !== s.chat) {
          s.chat = String(a.text);
          ++s.chatSets;
        }
        return true;
      }
      if (a.action === "title") return s.title;
      if (a.action === "locate" || a.action === "choose") return s.location;
      const dir = a.scope === "global" ? globalDir : s.location?.folder ? `${s.location.folder}/.vornlabs` : "";
      if (dir === "") return { ok: false, error: "This set's folder is not known yet." };
      const path = `${dir}/${String(a.file)}`;
      if (a.action === "read") return { ok: true, dir, text: s.files.get(path) ?? null };
      if (a.action === "write") {
        if (s.failWrites) return { ok: false, dir, error: `Could not write ${path}` };
        s.files.set(path, String(a.text));
        return { ok: true, dir };
      }
      return { ok: true, dir };
    },
  };
  return s;
}

export const savedLocation = (name: string, folder: string): SetLocation => ({
  name,
  project: `${name} Project`,
  als: `${folder}/${name}.als`,
  folder,
  how: "log",
  unsaved: false,
});
