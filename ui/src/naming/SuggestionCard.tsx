// The naming row of a meme's details: "Suggest a name" while it has no suggestion, else the
// suggestion with "Use it", "Just the tags" and dismiss. Not shown for someone else's meme.
import { useState } from 'react';
import './naming.css';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { Icon } from '../components/Icon';
import { useBusyRun } from '../components/use_busy_run';
import { error_toast } from '../components/toast_bus';
import { accept, describe, dismiss, new_tags, suggestionOf } from './naming';

export function SuggestionCard({ meme: m, tags }: { meme: Meme; tags: string[] }) {
  const bridge = useBridge();
  const [thinking, setThinking] = useState(false);
  const [busy, run] = useBusyRun();
  const s = suggestionOf(m);
  if (!s) {
    return (
      <div className="suggestion-card">
        <button type="button" disabled={thinking} onClick={async () => {
          setThinking(true);
          try {
            await describe(bridge, m, tags);
          } catch (e) {
            error_toast(error_text(e));
          } finally {
            setThinking(false);
          }
        }}>
          <Icon name="sparkle" /> {thinking ? 'Thinking…' : m.describedAt !== null ? 'Suggest another name' : 'Suggest a name'}
        </button>
      </div>
    );
  }
  const added = new_tags(m, s);
  return (
    <div className="suggestion-card has-suggestion">
      <div className="suggestion-head">
        <strong>Suggested</strong>
        <span className="spacer" />
        <button type="button" className="icon-button" title="Dismiss" aria-label="Dismiss" disabled={busy} onClick={() => run(() => dismiss(bridge, m))}><Icon name="close" /></button>
      </div>
      {s.title && <div className="suggestion-title">{s.title}</div>}
      {s.slug && <div className="suggestion-slug">/{s.slug}</div>}
      {added.length > 0 && <div className="suggestion-tags">{added.map((t) => <span key={t} className="chip">#{t}</span>)}</div>}
      {s.text && s.text.trim() !== '' && <div className="suggestion-text muted">Reads: “{s.text}”</div>}
      <div className="suggestion-actions">
        <button type="button" className="primary" disabled={busy} onClick={() => run(() => accept(bridge, m, s))}>Use it</button>
        {added.length > 0 && <button type="button" disabled={busy} onClick={() => run(() => accept(bridge, m, s, { title: false, slug: false, tags: true }))}>Just the tags</button>}
      </div>
    </div>
  );
}
