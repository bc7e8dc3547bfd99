// The plug-in's info reply (product, version, format), asked for once at
// start: the settings dialog shows the version and the format.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { getInfo } from "../backend/backend";
import { hasBackend } from "../backend/bridge";
import { describeReply, pageVersion } from "../shell/shell";

export interface PageInfo {
  // the reply as it came, null until it has
  info: unknown;
  // the reply as one line of text, or what the page is waiting for
  text: string;
  version: string;
  format: string;
}

const PageInfoContext = createContext<PageInfo | null>(null);

const field = (info: unknown, key: string): unknown =>
  info !== null && typeof info === "object" ? (info as Record<string, unknown>)[key] : undefined;

export function PageInfoProvider({ children }: { children: ReactNode }) {
  const [info, setInfo] = useState<unknown>(null);
  const [text, setText] = useState(hasBackend() ? "Asking the plug-in…" : "Preview: the plug-in is not connected.");
  useEffect(() => {
    let live = true;
    void getInfo().then((reply) => {
      if (!live || reply === null) return;
      setInfo(reply);
      setText(describeReply(reply));
    });
    return () => {
      live = false;
    };
  }, []);
  const value = useMemo<PageInfo>(() => {
    const format = field(info, "format");
    return { info, text, version: pageVersion(field(info, "version")), format: typeof format === "string" ? format : "" };
  }, [info, text]);
  return <PageInfoContext.Provider value={value}>{children}</PageInfoContext.Provider>;
}

export function usePageInfo(): PageInfo {
  const p = useContext(PageInfoContext);
  if (p === null) throw new Error("usePageInfo outside the page info provider");
  return p;
}
