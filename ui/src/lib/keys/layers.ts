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

export const PRIORITY = { dialog: 30, viewer: 20, window: 10 } as const;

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

/** Whether the key event comes from a text field, text area or list box. */
export function in_field(e: Event): boolean {
  const t = e.target as HTMLElement | null;
  if (!t || !t.tagName) return false;
  const tag = t.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (t as HTMLInputElement).type;
    return !['checkbox', 'radio', 'range', 'button', 'submit'].includes(type);
  }
  return t.getAttribute('role') === 'listbox';
}

export function dialog_open(): boolean {
  return layers.some((l) => l.priority === PRIORITY.dialog);
}
