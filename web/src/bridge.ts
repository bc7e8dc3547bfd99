// The page's way to the plug-in: JUCE's integration object, the initialisation
// values and the native functions. Without the plug-in (the browser preview)
// hasBackend() is false and the JUCE module is never loaded.
import type * as Juce from "juce-framework-frontend";

interface JuceIntegration {
  backend?: unknown;
  initialisationData?: Record<string, unknown>;
}

declare global {
  interface Window {
    __JUCE__?: JuceIntegration;
  }
}

export type JuceModule = typeof Juce;

export function hasBackend(): boolean {
  return typeof window !== "undefined" && window.__JUCE__?.backend !== undefined;
}

// The framework hands every initialisation value over as a one-element array.
export function initialisationValue(name: string): unknown {
  const value = typeof window === "undefined" ? undefined : window.__JUCE__?.initialisationData?.[name];
  return Array.isArray(value) ? value[0] : undefined;
}

let juceModule: Promise<JuceModule> | null = null;

// JUCE's frontend module touches the integration object as soon as it is
// evaluated, so it is imported only when the plug-in is there.
export function loadJuce(): Promise<JuceModule> {
  if (!hasBackend()) return Promise.reject(new Error("The plug-in is not connected."));
  juceModule ??= import("juce-framework-frontend");
  return juceModule;
}

export async function callNative(name: string, ...args: unknown[]): Promise<unknown> {
  const juce = await loadJuce();
  return juce.getNativeFunction(name)(...args);
}
