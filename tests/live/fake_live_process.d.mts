// Types of fake_live_process.mjs for the page's TypeScript tests.
export interface LiveReply {
  ok: boolean;
  rttMs: number;
  error: string;
  result: unknown;
}

export interface FakeLive {
  port: number;
  commands: string[];
  request(type: string, params?: Record<string, unknown>): Promise<LiveReply>;
  word(line: string): Promise<string>;
  user(line: string): Promise<void>;
  setSet(description: unknown): Promise<void>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  dump(): Promise<any>;
  stop(): Promise<void>;
}

export const fakeHost: string;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function mixSet(): any;
export function startFakeLive(options?: { set?: unknown; delayMs?: number; python?: string }): Promise<FakeLive>;
