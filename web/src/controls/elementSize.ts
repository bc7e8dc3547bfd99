// The size of an element, measured once and then kept up to date by one
// page-wide resize observer, so draw loops never force a layout.
export interface Size {
  width: number;
  height: number;
}

const sizes = new WeakMap<Element, Size>();
const watchers = new WeakMap<Element, Set<() => void>>();
let observer: ResizeObserver | null | undefined;

function sharedObserver(): ResizeObserver | null {
  if (observer !== undefined) return observer;
  observer =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver((entries) => {
          for (const entry of entries) {
            const box = entry.contentRect;
            const old = sizes.get(entry.target);
            if (old !== undefined && old.width === box.width && old.height === box.height) continue;
            sizes.set(entry.target, { width: box.width, height: box.height });
            for (const fn of watchers.get(entry.target) ?? []) fn();
          }
        });
  return observer;
}

export function elementSize(element: Element): Size {
  const known = sizes.get(element);
  if (known !== undefined) return known;
  const box = element.getBoundingClientRect();
  const size = { width: box.width, height: box.height };
  sizes.set(element, size);
  sharedObserver()?.observe(element);
  return size;
}

// Calls fn whenever the observer sees the element's size change; returns the
// call that stops it.
export function watchSize(element: Element, fn: () => void): () => void {
  elementSize(element);
  let set = watchers.get(element);
  if (set === undefined) {
    set = new Set();
    watchers.set(element, set);
  }
  set.add(fn);
  const mine = set;
  return () => {
    mine.delete(fn);
  };
}
