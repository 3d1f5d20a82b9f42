// One row of a settings section: its title and hint on the left, its control on the right. The
// Settings dialog and the sync sections inside it draw their rows with it.
import type { ReactNode } from 'react';

export function Row({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-text">
        <div className="setting-title">{title}</div>
        {hint && <div className="hint">{hint}</div>}
      </div>
      {children}
    </div>
  );
}
