// Copies a reply to the clipboard; reads "Copied" for 2 s after a copy that
// went through.
import { useEffect, useState } from "react";
import "./CopyButton.css";

export const copiedMs = 2000;

// The clipboard API where the page may use it, else the older copy command
// on a hidden text field (web views that do not count the page's origin as
// secure have no navigator.clipboard).
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // refused: try the copy command
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.appendChild(field);
  const focused = document.activeElement as HTMLElement | null;
  field.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  field.remove();
  focused?.focus?.();
  return ok;
}

export function CopyButton({ text }: { text: string }) {
  // Counts the copies, so a second copy within the 2 s starts them again.
  const [copies, setCopies] = useState(0);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (copies === 0) return;
    setCopied(true);
    const timer = setTimeout(() => setCopied(false), copiedMs);
    return () => clearTimeout(timer);
  }, [copies]);
  return (
    <button
      type="button"
      className={`chat__copy${copied ? " chat__copy--done" : ""}`}
      aria-label="Copy reply"
      onClick={() => void copyToClipboard(text).then((ok) => ok && setCopies((n) => n + 1))}
    >
      {copied ? "Copied" : "Copy"}
    </button>
  );
}
