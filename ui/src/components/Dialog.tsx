// The frame of every dialog: a scrim, the dialog with its head, body and footer. Escape and a
// press on the scrim close it; the Escape never reaches the window's own key handlers.
import { useEffect, useRef, type ReactNode } from 'react';
import { Icon } from './Icon';
import { PRIORITY, push_key_layer } from '../lib/keys/layers';

export function Dialog({ title, icon, children, footer, size, onClose }: {
  title: ReactNode; icon?: ReactNode; children: ReactNode; footer?: ReactNode; size?: string; onClose: () => void;
}) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(
    () =>
      push_key_layer(PRIORITY.dialog, (e) => {
        if (e.key !== 'Escape') return false;
        close.current();
        return true;
      }),
    [],
  );
  return (
    <div className="scrim" onMouseDown={(e) => { if (e.target === e.currentTarget) onClose(); }}>
      <div className={`dialog${size ? ' ' + size : ''}`} role="dialog" aria-modal="true">
        <div className="dialog-head">
          {icon}
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}><Icon name="close" /></button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-foot">{footer}</div>}
      </div>
    </div>
  );
}
