// Asking before destructive actions, inside the page (the same in every web view).
import { useSyncExternalStore } from 'react';
import { Dialog } from './Dialog';

interface Ask { text: string; resolve: (yes: boolean) => void }
let current: Ask | null = null;
const listeners = new Set<() => void>();
const publish = () => listeners.forEach((l) => l());

export function ask(text: string): Promise<boolean> {
  return new Promise((resolve) => {
    current?.resolve(false);
    current = { text, resolve };
    publish();
  });
}

function answer(yes: boolean) {
  const a = current;
  current = null;
  publish();
  a?.resolve(yes);
}

export function ConfirmHost() {
  const a = useSyncExternalStore((l) => { listeners.add(l); return () => listeners.delete(l); }, () => current);
  if (!a) return null;
  return (
    <Dialog title="Are you sure?" size="small" onClose={() => answer(false)}
      footer={<>
        <button type="button" onClick={() => answer(false)}>Cancel</button>
        <button type="button" className="primary confirm-yes" autoFocus onClick={() => answer(true)}>OK</button>
      </>}>
      <p>{a.text}</p>
    </Dialog>
  );
}
