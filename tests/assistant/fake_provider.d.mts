// Types of fake_provider.mjs for the page's TypeScript tests.
export type Api = "messages" | "chat" | "anthropic-models" | "openai-models";

export interface FakeReply {
  json?: unknown;
  text?: string;
  type?: string;
  status?: number;
  headers?: Record<string, string>;
  cut?: boolean;
  hold?: boolean;
  delayMs?: number;
}

export interface FakeRequest {
  method: string;
  path: string;
  api?: Api | null;
  headers: Record<string, string | undefined>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any;
  aborted: boolean;
  refused?: string;
  answered?: number;
}

export interface FakeProvider {
  url: string;
  requests: FakeRequest[];
  calls(api: Api): FakeRequest[];
  queue(api: Api, ...replies: FakeReply[]): void;
  pending(api: Api): number;
  release(): void;
  reset(): void;
  close(): Promise<void>;
}

export interface ToolCall {
  id?: string;
  name: string;
  input?: unknown;
  arguments?: string;
}

export function startFakeProvider(options?: { port?: number }): Promise<FakeProvider>;
export function anthropicReply(options?: {
  text?: string;
  tools?: ToolCall[];
  stop_reason?: string;
  usage?: Record<string, number | null>;
  content?: unknown[];
}): FakeReply;
export function openaiReply(options?: {
  text?: string | null;
  tools?: ToolCall[];
  usage?: Record<string, number> | null;
  finish_reason?: string;
}): FakeReply;
export function anthropicError(status: number, type: string, message: string, headers?: Record<string, string>): FakeReply;
export function openaiError(status: number, message: string, type?: string, code?: string | null, headers?: Record<string, string>): FakeReply;
