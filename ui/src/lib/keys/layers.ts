// Who takes a key first. Dialogs, then the viewer (and the picker's compose view), then the
// window's own keys: each layer is asked in order of priority, newest first among equals, and
// a key that a layer takes goes no further.

export type KeyLayer = (e: KeyboardEvent) => boolean;

interface Entry { priority: number; order: number; handler: KeyLayer }

const layers: Entry[] = [];
let counter = 0;
let installed = false;

function onKey(e: KeyboardEvent) {
  const sorted = [...layers].sort((a, b) => b.priority - a.priority || b.order - a.order);
  for (const l of sorted) {
    if (l.handler(e)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
  }
}

/** `welcome`: the first-run welcome, above every dialog; nothing behind it takes a key. */
export const PRIORITY = { welcome: 35, dialog: 30, viewer: 20, window: 10 } as const;

export function push_key_layer(priority: number, handler: KeyLayer): () => void {
  if (!installed && typeof window !== 'undefined') {
    window.addEventListener('keydown', onKey, true);
    installed = true;
  }
  const entry = { priority, order: counter++, handler };
  layers.push(entry);
  return () => {
    const i = layers.indexOf(entry);
    if (i >= 0) layers.splice(i, 1);
  };
}

/** Input types that take no typing: keys and pastes on them are the window's. */
const UNTYPED_INPUTS = ['checkbox', 'radio', 'range', 'button', 'submit', 'reset', 'image', 'file', 'color'];

/** Whether an element takes typing (and pastes) itself: a text field, text area, list box or
 *  select, or anything editable in place. Keys and pastes from it are left to it. */
export function is_field(target: EventTarget | null): boolean {
  const t = target as HTMLElement | null;
  if (!t || !t.tagName) return false;
  const tag = t.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !UNTYPED_INPUTS.includes((t as HTMLInputElement).type);
  if (t.isContentEditable || t.closest?.('[contenteditable="true"]')) return true;
  return t.getAttribute?.('role') === 'listbox';
}

/** Whether the key (or paste) event comes from an element that takes typing (`is_field`). */
export function in_field(e: Event): boolean {
  return is_field(e.target);
}

/** Whether a dialog is up: any layer at a dialog's priority or above (the first-run welcome
 *  sits above every dialog), so the window's keys and pastes wait behind it. */
export function dialog_open(): boolean {
  return layers.some((l) => l.priority >= PRIORITY.dialog);
}

/** Whether the first-run welcome is up: the window then takes no key at all, not even those
 *  that work over other dialogs. */
export function welcome_open(): boolean {
  return layers.some((l) => l.priority >= PRIORITY.welcome);
}
