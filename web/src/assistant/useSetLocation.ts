// The current set location as a React hook, and the poll of Live's window
// title that notices a different set: inside the plug-in, every 4 s and once
// at the start, the title is asked for; when it differs from the last one
// seen (the first answer always does) the set is located again. One poll
// runs while any component uses the hook, and stops when the last goes away.
import { useEffect, useSyncExternalStore } from "react";
import { hasBackend } from "../backend/bridge";
import { chooseSet, currentSetLocation, followSetLocation, liveWindowTitle, locateSet, type SetLocation } from "./project";

export const titlePollMs = 4000;

export interface SetLocationHandle {
  location: SetLocation | null;
  refresh: () => Promise<SetLocation | null>;
  choose: () => Promise<SetLocation | null>;
}

let users = 0;
let timer: ReturnType<typeof setInterval> | null = null;
let lastTitle: string | null = null;
let asking = false;

async function pollTitle(): Promise<void> {
  if (asking) return;
  asking = true;
  try {
    const title = await liveWindowTitle();
    if (timer === null) return;
    if (title !== lastTitle) {
      lastTitle = title;
      await locateSet();
    }
  } finally {
    asking = false;
  }
}

function startPoll(): () => void {
  if (++users === 1 && hasBackend()) {
    lastTitle = null;
    timer = setInterval(() => void pollTitle(), titlePollMs);
    void pollTitle();
  }
  return () => {
    if (--users === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

export function useSetLocation(): SetLocationHandle {
  const location = useSyncExternalStore(followSetLocation, currentSetLocation);
  useEffect(startPoll, []);
  return { location, refresh: locateSet, choose: chooseSet };
}
