// Moving through a row of choices with the keyboard.

// The next position for a key in a list of n that wraps around, or null when
// the key is not one of them. "vertical" also takes ArrowUp and ArrowDown.
export function rovingIndex(key: string, index: number, n: number, vertical: boolean): number | null {
  if (n <= 0) return null;
  const from = index < 0 ? 0 : index;
  if (key === "ArrowRight" || (vertical && key === "ArrowDown")) return (from + 1) % n;
  if (key === "ArrowLeft" || (vertical && key === "ArrowUp")) return index < 0 ? n - 1 : (from - 1 + n) % n;
  if (key === "Home") return 0;
  if (key === "End") return n - 1;
  return null;
}

// The drop-down menu's highlight: no wrapping.
export function menuIndex(key: string, index: number, n: number): number | null {
  if (n <= 0) return null;
  if (key === "ArrowDown") return Math.min(n - 1, index + 1);
  if (key === "ArrowUp") return Math.max(0, index - 1);
  if (key === "Home") return 0;
  if (key === "End") return n - 1;
  return null;
}

// The option a drop-down shows and highlights on opening: the one whose value
// is the current one, else the first.
export function shownOption<T extends { value: string }>(options: readonly T[], value: string): { option: T | undefined; index: number } {
  const i = options.findIndex((o) => o.value === value);
  return i >= 0 ? { option: options[i], index: i } : { option: options[0], index: 0 };
}
