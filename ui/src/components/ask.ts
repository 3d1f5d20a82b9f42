// The one open question before a destructive action: `ask` puts it up (a newer question answers
// the older one "no") and resolves with the answer; `ConfirmHost` draws it and answers it.

export interface Question { text: string; resolve: (yes: boolean) => void }
let current: Question | null = null;
const listeners = new Set<() => void>();
const publish = () => listeners.forEach((l) => l());

export function ask(text: string): Promise<boolean> {
  return new Promise((resolve) => {
    current?.resolve(false);
    current = { text, resolve };
    publish();
  });
}

export function answer(yes: boolean) {
  const a = current;
  current = null;
  publish();
  a?.resolve(yes);
}

export function open_question(): Question | null {
  return current;
}

export function on_question(l: () => void): () => void {
  listeners.add(l);
  return () => { listeners.delete(l); };
}
