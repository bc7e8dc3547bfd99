// The chat with an assistant, for any assistant definition: the head bar, the
// log of turns (the ask, the steps, the replies, the change cards, the meta
// row), Thinking, the error with Retry, the chips, the compose box with Send
// and Stop, and a side panel the caller draws. Turns run through the turn
// driver (turnDriver.ts).
//
// <ChatPanel name chatFile settings context runTurn onWrote onSetup demo
//   intro suggestions followUps placeholder scope stoppedText isDone
//   renderCard renderSide />
//   renderCard(handle) draws one change record under the replies of the turn
//   that made it (handle: changeCards.ts's CardHandle, whose change counts as
//   a change for onWrote); renderSide(standing records, {ready, status})
//   draws the side.
//
// The chat is loaded once and saved after changes under chatFile's name
// (chatKeeper.ts); every turn carries the project notes (project.ts).
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import {
  chipsUnder,
  copyText,
  groupTurns,
  isReady,
  standingRecords,
  statusText,
  turnRecords,
  type Group,
} from "../chatView";
import { cardHandle, noCardStates, type CardHandle, type CardStates } from "../changeCards";
import { useChatStorage } from "../chatKeeper";
import type { RunTurn } from "../mixAssistant";
import { splitNextLine } from "../nextLine";
import { projectNotes } from "../project";
import type { ChangeRecord, ChatMessage, TurnSettings } from "../types";
import { useTurnDriver } from "../useTurnDriver";
import { CopyButton } from "./CopyButton";
import { Markdown } from "./Markdown";
import { StepList } from "./StepList";
import { Thinking } from "./Thinking";
import "./ChatPanel.css";

export interface SideInfo {
  ready: boolean;
  status: string;
}

export interface ChatPanelProps {
  name: string;
  chatFile: string;
  settings: TurnSettings | null;
  context: () => string;
  runTurn: RunTurn;
  onWrote?: () => void;
  onSetup: () => void;
  demo?: ChatMessage[];
  intro: string;
  suggestions: string[];
  followUps: string[];
  placeholder: (name: string) => string;
  scope: { label: string; title: string };
  stoppedText: string;
  isDone: (record: ChangeRecord) => boolean;
  renderCard: (handle: CardHandle) => ReactNode;
  renderSide: (standing: ChangeRecord[], info: SideInfo) => ReactNode;
}

// How far from the end the log may be scrolled and still follow it.
export const followSlackPx = 24;
// How tall the message box grows before it scrolls.
export const composeMaxPx = 168;

const chipTitle = "Click to put it in the box, Shift+click to send";

const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;

export function ChatPanel(props: ChatPanelProps) {
  const { name, settings, demo, isDone, renderCard, onWrote } = props;
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const logRef = useRef<HTMLDivElement>(null);
  const [cardStates, setCardStates] = useState<CardStates>(noCardStates);
  const cards = cardStates.cards;
  const [input, setInput] = useState("");
  const [demoShown, setDemoShown] = useState(demo !== undefined);
  const [state, driver] = useTurnDriver({
    settings,
    context: props.context,
    notes: projectNotes,
    runTurn: props.runTurn,
    stoppedText: props.stoppedText,
    onWrote,
    onEnd: () => inputRef.current?.focus(),
    onNewChat: () => setCardStates(noCardStates()),
  });
  useChatStorage({
    name,
    chatFile: props.chatFile,
    demo: demo !== undefined,
    driver,
    state,
    cards: cardStates.cards,
    cardNotes: cardStates.cardNotes,
    onLoad: (record) => setCardStates({ cards: record.cards, cardNotes: record.cardNotes }),
  });
  const messages = demoShown && demo !== undefined && state.messages.length === 0 ? demo : state.messages;
  const ready = isReady(settings, demo !== undefined);
  const running = state.running;

  // Following the end: the log scrolls to its end after every change while it
  // follows; scrolling away stops that and shows the jump button.
  const following = useRef(true);
  const jumping = useRef(false);
  const [jumpShown, setJumpShown] = useState(false);
  useLayoutEffect(() => {
    const log = logRef.current;
    if (log !== null && following.current && !jumping.current) log.scrollTop = log.scrollHeight;
  }, [messages, running, state.error, cards]);
  // A log that follows stays at the end when it shrinks (the window, or the
  // message box growing).
  useEffect(() => {
    const log = logRef.current;
    if (log === null || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => {
      if (following.current && !jumping.current) log.scrollTop = log.scrollHeight;
    });
    watch.observe(log);
    return () => watch.disconnect();
  }, []);
  const onScroll = useCallback(() => {
    const log = logRef.current;
    if (log === null) return;
    const away = log.scrollHeight - log.scrollTop - log.clientHeight > followSlackPx;
    if (jumping.current) {
      if (away) return;
      jumping.current = false;
    }
    following.current = !away;
    setJumpShown(away);
  }, []);
  const follow = () => {
    following.current = true;
    setJumpShown(false);
  };
  const jump = () => {
    const log = logRef.current;
    follow();
    if (log === null) return;
    const smooth = !reducedMotion();
    jumping.current = smooth;
    log.scrollTo({ top: log.scrollHeight, behavior: smooth ? "smooth" : "auto" });
    // A smooth scroll the user cuts short must not leave the log deaf.
    if (smooth) window.setTimeout(() => (jumping.current = false), 1500);
  };

  // When Thinking may show: 500 ms after the turn started or the chat grew.
  const grown = useRef({ count: -1, at: 0 });
  if (grown.current.count !== messages.length) grown.current = { count: messages.length, at: Date.now() };
  const since = Math.max(grown.current.at, state.startedAt ?? 0);
  const last = messages.at(-1);
  const thinking = running && state.startedAt !== null && !(last?.role === "tool" && last.status === "running");

  const send = (text: string) => {
    if (demoShown && demo !== undefined) {
      driver.load(demo, state.history);
      setDemoShown(false);
    }
    if (!driver.send(text)) return;
    setInput("");
    follow();
  };
  const newChat = () => {
    setDemoShown(false);
    driver.newChat();
    follow();
  };
  const chip = (text: string, e: MouseEvent) => {
    if (e.shiftKey) return send(text);
    setInput(text);
    inputRef.current?.focus();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    // The Enter that confirms an input method's text is the method's.
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    send(input);
  };

  // The message box grows with its text up to its limit, then scrolls.
  useLayoutEffect(() => {
    const box = inputRef.current;
    if (box === null) return;
    box.style.height = "auto";
    const full = box.scrollHeight;
    box.style.height = `${Math.min(full, composeMaxPx)}px`;
    box.style.overflowY = full > composeMaxPx ? "auto" : "hidden";
  }, [input]);

  const handle = (w: ChangeRecord): CardHandle => cardHandle(cardStates, w, setCardStates, onWrote);

  const groups = groupTurns(messages);
  const chips = chipsUnder({ groups, running, cards, isDone, suggestions: props.suggestions, followUps: props.followUps });
  const standing = standingRecords(messages, cards, isDone);

  const turn = (g: Group, i: number) => {
    const live = running && i === groups.length - 1;
    const records = turnRecords(g);
    const stepsFirst = live && g.steps.length > 0 && g.replies.length === 0;
    const lastReply = g.replies.at(-1);
    const meta = lastReply?.meta !== undefined && lastReply.meta !== "" ? (
      <div className="chat__meta">
        <CopyButton text={copyText(g)} />
        <span className="chat__meta-text">{lastReply.meta}</span>
      </div>
    ) : null;
    return (
      <div className="chat__turn" key={i}>
        {g.ask !== null && <div className="chat__msg chat__msg--user">{g.ask}</div>}
        {stepsFirst && <StepList steps={g.steps} live={live} />}
        {g.replies.map((r, j) => (
          <div className="chat__reply" key={j}>
            {j === 0 && <div className="chat__name">{name}</div>}
            <div className="chat__body md">
              <Markdown text={splitNextLine(r.text).body} />
            </div>
          </div>
        ))}
        {records.length === 0 && meta}
        {records.map((w) => (
          <Fragment key={w.id}>{renderCard(handle(w))}</Fragment>
        ))}
        {!stepsFirst && g.steps.length > 0 && <StepList steps={g.steps} live={live} />}
        {records.length > 0 && meta}
      </div>
    );
  };

  const hasText = input.trim() !== "";
  return (
    <div className="chat">
      <div className="chat__main">
        <div className="chat__head">
          <button type="button" className="toggle chat__new" title="Start a fresh conversation" disabled={messages.length === 0} onClick={newChat}>
            New chat
          </button>
          {ready ? (
            <button type="button" className="toggle" title="Provider, key, model and name, in Settings" onClick={props.onSetup}>
              Change…
            </button>
          ) : (
            <button type="button" className="toggle toggle--primary" title="Choose the provider and add your key in Settings" onClick={props.onSetup}>
              Set up…
            </button>
          )}
        </div>
        <div className="chat__logwrap">
          <div className="chat__log" ref={logRef} onScroll={onScroll} role="log" aria-live="polite">
            {messages.length === 0 && (
              <div className="chat__intro">
                <p>{props.intro}</p>
                {!ready && (
                  <p>
                    Add your API key in{" "}
                    <button type="button" className="chat__link" onClick={props.onSetup}>
                      Settings
                    </button>{" "}
                    and these work:
                  </p>
                )}
                <div className="chips chat__starters">
                  {props.suggestions.map((s) => (
                    <button type="button" className="chip" key={s} title={chipTitle} disabled={!ready} onClick={(e) => chip(s, e)}>
                      {s}
                    </button>
                  ))}
                </div>
              </div>
            )}
            {groups.map(turn)}
            {thinking && <Thinking key={state.startedAt} startedAt={state.startedAt ?? 0} since={since} />}
            {state.error !== null && (
              <div className="chat__error" role="alert">
                <span className="chat__error-text">{state.error.text}</span>
                <button type="button" className="toggle" onClick={() => driver.retry() && follow()}>
                  Retry
                </button>
              </div>
            )}
          </div>
          {jumpShown && (
            <button type="button" className="chat__jump" aria-label="Jump to the latest message" onClick={jump}>
              ↓
            </button>
          )}
        </div>
        {chips.length > 0 && (
          <div className="chips chat__chips" role="group" aria-label="Suggestions">
            {chips.map((c) => (
              <button type="button" className="chip" key={c} title={chipTitle} onClick={(e) => chip(c, e)}>
                {c}
              </button>
            ))}
          </div>
        )}
        <form
          className="chat__compose"
          onSubmit={(e) => {
            e.preventDefault();
            send(input);
          }}
        >
          <textarea
            ref={inputRef}
            className="chat__input"
            rows={2}
            value={input}
            aria-label="Message"
            placeholder={ready ? props.placeholder(name) : "Add an API key in Settings first"}
            disabled={!ready}
            onChange={(e) => setInput(e.currentTarget.value)}
            onKeyDown={onKeyDown}
          />
          <div className="chat__foot">
            <span className="chat__scope" title={props.scope.title}>
              <span aria-hidden="true">◎</span> {props.scope.label}
            </span>
            <span className="chat__hint">Enter to send · Shift+Enter for a new line</span>
            {running ? (
              <button type="button" className="toggle chat__stop" aria-label="Stop the reply" onClick={() => driver.stop()}>
                Stop
              </button>
            ) : (
              <button type="submit" className="toggle toggle--primary chat__send" disabled={!ready || !hasText}>
                Send
              </button>
            )}
          </div>
        </form>
      </div>
      <div className="chat__side">{props.renderSide(standing, { ready, status: statusText(name, settings, ready) })}</div>
    </div>
  );
}
