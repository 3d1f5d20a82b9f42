// Chips of a meme's tags with a field that adds typed tags and suggests library tags.
import { useState } from 'react';
import { add_tags, normalize_tags } from '../lib/tags';

export function TagEditor({ tags, library, onChange, disabled }: { tags: string[]; library: string[]; onChange: (t: string[]) => void; disabled?: boolean }) {
  const [text, setText] = useState('');
  const commit = () => {
    const added = normalize_tags(text);
    setText('');
    if (added.length) {
      const next = add_tags(tags, added);
      if (next.length !== tags.length) onChange(next);
    }
  };
  const typed = text.trim().toLowerCase();
  const suggestions = typed ? library.filter((t) => t.startsWith(typed) && !tags.includes(t)).slice(0, 5) : [];
  return (
    <div className="tag-editor">
      {tags.map((t) => (
        <span key={t} className="chip tag">
          #{t}
          <button type="button" aria-label={`Remove ${t}`} title={`Remove ${t}`} disabled={disabled} onClick={() => onChange(tags.filter((x) => x !== t))}>✕</button>
        </span>
      ))}
      <input
        className="tag-input"
        value={text}
        disabled={disabled}
        placeholder={tags.length ? 'Add tag' : 'Add tags — reaction, monday, cat…'}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if ((e.key === 'Enter' || e.key === ',' || e.key === 'Tab') && text.trim() !== '') {
            e.preventDefault();
            commit();
          } else if (e.key === 'Backspace' && text === '' && tags.length) {
            onChange(tags.slice(0, -1));
          }
        }}
        onBlur={() => { if (text.trim() !== '') commit(); }}
      />
      {suggestions.length > 0 && (
        <div className="tag-suggestions">
          {suggestions.map((t) => (
            <button key={t} type="button" className="chip suggestion" onMouseDown={(e) => e.preventDefault()} onClick={() => { setText(''); onChange(add_tags(tags, [t])); }}>#{t}</button>
          ))}
        </div>
      )}
    </div>
  );
}
