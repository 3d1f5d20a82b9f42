// The toast list of a window (announced politely to screen readers).
import { useSyncExternalStore } from 'react';
import { toasts } from './toast_bus';

export function Toasts() {
  const list = useSyncExternalStore((l) => toasts.subscribe(l), () => toasts.toasts);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {list.map((t) => (
        <div key={t.id} className={`toast${t.tone ? ' ' + t.tone : ''}`}>
          <span>{t.text}</span>
          {t.action && (
            <button type="button" onClick={() => { t.action!.run(); toasts.dismiss(t.id); }}>
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
