// The size of an element, measured once and then kept up to date by one
// page-wide resize observer, so draw loops never force a layout.
export interface Size {
  width: number;
  height: number;
}

const sizes = new WeakMap<Element, Size>();
let observer: ResizeObserver | null | undefined;

function sharedObserver(): ResizeObserver | null {
  if (observer !== undefined) return observer;
  observer =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver((entries) => {
          for (const entry of entries) {
            const box = entry.contentRect;
            sizes.set(entry.target, { width: box.width, height: box.height });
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
