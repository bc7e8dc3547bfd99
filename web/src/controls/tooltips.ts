// Tooltips drawn by the page, for web views whose own tooltips do not show
// (WebKitGTK under a plain X server draws them as empty boxes). While the
// pointer rests on an element with a title, the title moves to the page's
// tooltip box and comes back when the pointer leaves; nothing else changes.

// Whether this web view needs the page's tooltips: WebKit's own engines
// (not Chromium, which names itself), or when a test asks for them.
export function pageTooltipsWanted(userAgent: string, asked: boolean): boolean {
  return asked || (/AppleWebKit/.test(userAgent) && !/Chrome|Chromium|Edg\//.test(userAgent));
}

export const tooltipDelayMs = 500;

// Where the box goes: below the element (above it when there is no room),
// its left edge at the element's, kept inside the window.
export function tooltipPlace(
  anchor: { left: number; top: number; bottom: number },
  box: { width: number; height: number },
  window: { width: number; height: number },
  margin = 6,
): { left: number; top: number } {
  const left = Math.max(margin, Math.min(anchor.left, window.width - margin - box.width));
  const below = anchor.bottom + margin;
  const top = below + box.height <= window.height - margin ? below : Math.max(margin, anchor.top - margin - box.height);
  return { left, top };
}

declare global {
  interface Window {
    // set before the page loads by a test that checks the page's tooltips
    orvellinePageTooltips?: boolean;
  }
}

let started = false;

export function startPageTooltips(doc: Document = document): void {
  if (started) return;
  started = true;
  const box = doc.createElement("div");
  box.className = "tooltip";
  box.setAttribute("role", "tooltip");
  box.hidden = true;
  doc.body.appendChild(box);

  let owner: HTMLElement | null = null;
  let text = "";
  let timer: ReturnType<typeof setTimeout> | null = null;
  // A title set again while the pointer rests (a re-render) is taken too.
  const watch = new MutationObserver(() => {
    if (owner === null) return;
    const again = owner.getAttribute("title");
    if (again === null) return;
    text = again;
    owner.removeAttribute("title");
    if (!box.hidden) box.textContent = text;
  });

  const hide = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    box.hidden = true;
  };
  const release = () => {
    hide();
    watch.disconnect();
    if (owner !== null && owner.getAttribute("title") === null) owner.setAttribute("title", text);
    owner = null;
    text = "";
  };
  const show = () => {
    timer = null;
    if (owner === null || text === "" || !owner.isConnected) return;
    box.textContent = text;
    box.hidden = false;
    const a = owner.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const at = tooltipPlace(a, b, { width: doc.documentElement.clientWidth, height: doc.documentElement.clientHeight });
    box.style.left = `${at.left}px`;
    box.style.top = `${at.top}px`;
  };

  doc.addEventListener(
    "pointerover",
    (e) => {
      const target = e.target as Element | null;
      if (owner !== null && target !== null && owner.contains(target)) return;
      const el = target?.closest?.("[title]") as HTMLElement | null;
      if (el === null || el === owner) return;
      release();
      owner = el;
      text = el.getAttribute("title") ?? "";
      el.removeAttribute("title");
      watch.observe(el, { attributes: true, attributeFilter: ["title"] });
      timer = setTimeout(show, tooltipDelayMs);
    },
    true,
  );
  doc.addEventListener(
    "pointerout",
    (e) => {
      if (owner === null) return;
      const to = e.relatedTarget as Node | null;
      if (to !== null && owner.contains(to)) return;
      release();
    },
    true,
  );
  for (const type of ["pointerdown", "keydown", "wheel", "scroll"])
    doc.addEventListener(type, hide, { capture: true, passive: true });
}
