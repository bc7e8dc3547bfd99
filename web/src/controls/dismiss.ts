// Closing a pop-up the way pop-ups close: a pointer press outside it (and
// outside whatever else counts as its own, such as the button that opened
// it) and, when asked, Escape.
import { useEffect, useRef, type RefObject } from "react";

export interface DismissOptions {
  // listens only while true
  active?: boolean;
  // what counts as inside
  inside: readonly RefObject<Element | null>[];
  onDismiss: () => void;
  // Escape dismisses too: true, or a test of the key event
  escape?: boolean | ((e: KeyboardEvent) => boolean);
}

export function useDismiss({ active = true, inside, onDismiss, escape = false }: DismissOptions): void {
  const latest = useRef({ inside, onDismiss, escape });
  latest.current = { inside, onDismiss, escape };
  const listensForEscape = escape !== false;
  useEffect(() => {
    if (!active) return;
    const onPress = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target === null || latest.current.inside.some((r) => r.current?.contains(target))) return;
      latest.current.onDismiss();
    };
    const onKey = (e: KeyboardEvent) => {
      const esc = latest.current.escape;
      if (e.key === "Escape" && (esc === true || (typeof esc === "function" && esc(e)))) latest.current.onDismiss();
    };
    document.addEventListener("pointerdown", onPress, true);
    if (listensForEscape) document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      if (listensForEscape) document.removeEventListener("keydown", onKey);
    };
  }, [active, listensForEscape]);
}
