// A modal dialog element driven by an open state that the page holds: it is
// shown with showModal while open, its content is there only then (a closed
// dialog adds no tabs, buttons or texts), Escape and a click on the backdrop
// go through onClose, so that the page's state decides.
import { useEffect, useRef, useState, type MouseEvent, type RefObject } from "react";

export interface Modal {
  dialog: RefObject<HTMLDialogElement | null>;
  // whether the content is there
  shown: boolean;
  // for the dialog element's onClick: its frame covers the dialog's whole
  // box, so a click on the element itself is one on the backdrop
  onBackdrop: (e: MouseEvent<HTMLDialogElement>) => void;
}

// onOpen runs each time the dialog opens, before it shows.
export function useModal(open: boolean, onClose: () => void, onOpen?: () => void): Modal {
  const dialog = useRef<HTMLDialogElement>(null);
  const [shown, setShown] = useState(false);
  const close = useRef(onClose);
  close.current = onClose;
  const opening = useRef(onOpen);
  opening.current = onOpen;

  useEffect(() => {
    const d = dialog.current;
    if (d === null) return;
    if (open && !d.open) {
      opening.current?.();
      setShown(true);
      d.showModal();
    } else if (!open && d.open) {
      d.close();
      setShown(false);
    }
  }, [open]);

  useEffect(() => {
    const d = dialog.current;
    if (d === null) return;
    const cancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    d.addEventListener("cancel", cancel);
    return () => d.removeEventListener("cancel", cancel);
  }, []);

  const onBackdrop = (e: MouseEvent<HTMLDialogElement>) => {
    if (e.target === e.currentTarget) close.current();
  };
  return { dialog, shown, onBackdrop };
}
