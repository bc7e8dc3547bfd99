// Loading and saving one chat panel's chat (chatStorage.ts has the forms).
//
// new ChatKeeper({name, chatFile, isRunning, quietMs?})
//   name      the assistant's name, the transcript's heading
//   chatFile  the panel's chat file name ("Orvelline <instance>")
//   isRunning whether a turn runs now (nothing is saved during a turn)
// load() → the saved record or null, once: the state's text, else (when that
//   is empty) the copy in the set's project folder; saving starts after it.
// changed(parts, running) → after every change of the messages, the history,
//   the cards or the card notes: a save 400 ms later (a further change in
//   that time restarts the wait), none while a turn runs. A save stores the
//   record in the state and, when the set's folder is known and the chat has
//   messages, writes chats/<set> - <chat>.json and .md there. Copies are never
//   deleted: a chat emptied by New chat stores an empty record in the state
//   (so that the next load does not fall back on the copy), at once.
// dispose() drops a pending save.
//
// useChatStorage(...) wires a keeper to a panel's turn driver and state.
import { useEffect, useRef, useState } from "react";
import { chatFiles, chatTranscript, fitChatRecord, loadChatText, parseChatRecord, saveChatText, type ChatRecord } from "./chatStorage";
import { currentSetLocation, locateSet, readProjectFile, writeProjectFile } from "./project";
import type { TurnDriver, TurnState } from "./turnDriver";
import type { CardStates } from "./changeCards";
import type { ChangeRecord, ChatMessage, ProviderHistory } from "./types";
import { useSetLocation } from "./useSetLocation";

export const saveQuietMs = 400;

export interface ChatParts extends CardStates {
  messages: ChatMessage[];
  history: ProviderHistory;
}

export interface ChatKeeperOptions {
  name: string;
  chatFile: string;
  isRunning: () => boolean;
  quietMs?: number;
}

const recordOf = (parts: ChatParts): ChatRecord => ({ v: 1, messages: parts.messages, history: parts.history, cards: parts.cards, cardNotes: parts.cardNotes });

export class ChatKeeper {
  private options: ChatKeeperOptions;
  private loaded = false;
  private loading: Promise<ChatRecord | null> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private latest: ChatParts | null = null;
  // The text the state holds as far as this page knows.
  private stored = "";
  private hadMessages = false;

  constructor(options: ChatKeeperOptions) {
    this.options = options;
  }

  setOptions(change: Partial<ChatKeeperOptions>): void {
    this.options = { ...this.options, ...change };
  }

  isLoaded = (): boolean => this.loaded;

  load(): Promise<ChatRecord | null> {
    this.loading ??= this.read().then((record) => {
      this.loaded = true;
      return record;
    });
    return this.loading;
  }

  private async read(): Promise<ChatRecord | null> {
    let text = await loadChatText();
    this.stored = text;
    if (text === "") {
      const location = currentSetLocation() ?? (await locateSet());
      if (location !== null && location.folder !== "")
        text = (await readProjectFile("project", chatFiles(location.name, this.options.chatFile).json)) ?? "";
    }
    const record = parseChatRecord(text);
    this.hadMessages = (record?.messages.length ?? 0) > 0;
    return record;
  }

  changed(parts: ChatParts, running: boolean): void {
    this.cancel();
    this.latest = parts;
    if (!this.loaded || running) return;
    const emptied = parts.messages.length === 0 && this.hadMessages;
    this.hadMessages = parts.messages.length > 0;
    if (emptied) {
      void this.save(parts);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.latest !== null && !this.options.isRunning()) void this.save(this.latest);
    }, this.options.quietMs ?? saveQuietMs);
  }

  private async save(parts: ChatParts): Promise<void> {
    const hasMessages = parts.messages.length > 0;
    // An empty chat is stored only over one that was stored before.
    if (!hasMessages && this.stored === "") return;
    const text = fitChatRecord(recordOf(parts));
    if (text === this.stored) return;
    this.stored = text;
    await saveChatText(text);
    const location = currentSetLocation();
    if (!hasMessages || location === null || location.folder === "") return;
    const files = chatFiles(location.name, this.options.chatFile);
    await writeProjectFile("project", files.json, text);
    await writeProjectFile("project", files.md, chatTranscript(this.options.name, location.name, parts.messages));
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  dispose(): void {
    this.cancel();
  }
}

export interface ChatStorageProps {
  name: string;
  chatFile: string;
  // A demonstration chat is neither loaded nor saved.
  demo: boolean;
  driver: TurnDriver;
  state: TurnState;
  cards: Record<string, ChangeRecord | null>;
  cardNotes: Record<string, string>;
  // The panel takes the saved cards and notes (its messages and history go
  // to the driver).
  onLoad: (record: ChatRecord) => void;
}

// Loads the chat once when the panel is first shown and saves it after each
// change, as ChatKeeper does; while the panel is there, Live's window title is
// followed, so that the copies go beside the set that is open.
export function useChatStorage(props: ChatStorageProps): void {
  const { driver, state, cards, cardNotes, demo } = props;
  useSetLocation();
  const [keeper] = useState(() => new ChatKeeper({ name: props.name, chatFile: props.chatFile, isRunning: () => driver.getState().running }));
  const onLoad = useRef(props.onLoad);
  onLoad.current = props.onLoad;
  keeper.setOptions({ name: props.name, chatFile: props.chatFile });

  useEffect(() => {
    if (demo) return;
    let live = true;
    void keeper.load().then((record) => {
      // A chat begun while the saved one was read is not replaced.
      if (!live || record === null || driver.getState().messages.length > 0) return;
      driver.load(record.messages, record.history);
      onLoad.current(record);
    });
    return () => {
      live = false;
    };
    // Once per panel: the keeper and driver live as long as it.
  }, [demo, keeper, driver]);

  useEffect(() => {
    if (!demo) keeper.changed({ messages: state.messages, history: state.history, cards, cardNotes }, state.running);
  }, [demo, keeper, state.messages, state.history, state.running, cards, cardNotes]);

  useEffect(() => () => keeper.dispose(), [keeper]);
}
