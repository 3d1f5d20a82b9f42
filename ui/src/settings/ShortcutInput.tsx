// A read-only field that records a global shortcut: focused it waits for a key press with at
// least one modifier; Escape leaves it unchanged, Backspace or Delete turns the shortcut off.
// While it records it takes every key ahead of the dialog, so Escape never closes the dialog.
import { useEffect, useRef, useState } from 'react';
import { push_key_layer } from '../lib/keys/layers';
import { accelerator_from, accelerator_label } from './accelerator';

const RECORDING = 40; // above the dialog layer

export function ShortcutInput({ value, mac, label, onChange }: { value: string; mac: boolean; label: string; onChange: (v: string) => void }) {
  const [recording, setRecording] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const change = useRef(onChange);
  change.current = onChange;
  useEffect(() => {
    if (!recording) return;
    return push_key_layer(RECORDING, (e) => {
      if (e.target !== field.current) return false;
      if (e.key === 'Escape') {
        field.current?.blur();
      } else if (e.key === 'Backspace' || e.key === 'Delete') {
        change.current('');
        field.current?.blur();
      } else {
        const acc = accelerator_from(e);
        if (acc) {
          change.current(acc);
          field.current?.blur();
        }
      }
      return true;
    });
  }, [recording]);
  return (
    <input ref={field} className={`shortcut-input${recording ? ' recording' : ''}`} readOnly aria-label={label}
      value={recording ? 'Press the keys…' : accelerator_label(value, mac)}
      onFocus={() => setRecording(true)} onBlur={() => setRecording(false)} />
  );
}
