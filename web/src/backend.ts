// One small function per native function the page calls: each goes through
// callNative, normalises the reply with defaults and answers with sample data
// in the browser preview.
import { callNative, juceModule } from "./bridge";
import { normalisePeersInfo, type PeersInfo } from "./records";

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);

async function hasModule(): Promise<boolean> {
  return (await juceModule()) !== null;
}

async function peersCall(name: string, ...args: unknown[]): Promise<PeersInfo | null> {
  if (!(await hasModule())) return null;
  try {
    return normalisePeersInfo(await callNative(name, ...args));
  } catch {
    return null;
  }
}

export const getPeers = (): Promise<PeersInfo | null> => peersCall("orvellineGetPeers");
export const setPeerReference = (name: string): Promise<PeersInfo | null> =>
  peersCall("orvellineSetReference", { peer: name });
export const setSnapshotReference = (name: string): Promise<PeersInfo | null> =>
  peersCall("orvellineSetReference", { snapshot: name });
export const nameInstance = (name: string): Promise<PeersInfo | null> => peersCall("orvellineSetName", { name });

// The reply as sent ({name, company, version, format, host}).
export async function getInfo(): Promise<unknown> {
  if (!(await hasModule())) return null;
  try {
    return await callNative("orvellineGetInfo");
  } catch {
    return null;
  }
}

export function traceLine(line: string): void {
  void (async () => {
    if (!(await hasModule())) return;
    try {
      await callNative("orvellineDebug", { action: "trace", line });
    } catch {
      // fire and forget
    }
  })();
}

export interface DebugReport {
  ok: boolean;
  dir: string;
  files: string[];
  screenshot: boolean;
  error: string;
}

export async function saveDebugReport(page: Obj): Promise<DebugReport> {
  if (!(await hasModule()))
    return { ok: true, dir: "~/VornLabs/Orvelline/debug/sample", files: ["state.json", "trace.txt"], screenshot: false, error: "" };
  try {
    const r = await callNative("orvellineDebug", { action: "dump", page });
    if (!isObject(r)) return { ok: false, dir: "", files: [], screenshot: false, error: typeof r === "string" ? r : "" };
    return {
      ok: Boolean(r.ok),
      dir: typeof r.dir === "string" ? r.dir : "",
      files: Array.isArray(r.files) ? r.files.map(String) : [],
      screenshot: Boolean(r.screenshot),
      error: typeof r.error === "string" ? r.error : "",
    };
  } catch (e) {
    return { ok: false, dir: "", files: [], screenshot: false, error: e instanceof Error ? e.message : String(e) };
  }
}

export function openFolder(dir: string): void {
  void (async () => {
    if (!(await hasModule())) return;
    try {
      await callNative("orvellineDebug", { action: "open", dir });
    } catch {
      // nothing to report
    }
  })();
}
