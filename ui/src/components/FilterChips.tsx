// The row of kind-filter chips under a search box.
import { active_filters, choose_filter, offered_filters, remove_filter, typing_filter } from '../search/filter_chips';

export function FilterChips({ query, onChange }: { query: string; onChange: (q: string) => void }) {
  const typing = typing_filter(query);
  const active = active_filters(query);
  const offered = offered_filters(query);
  if (active.length === 0 && typing === null) return null;
  return (
    <div className="filter-chips">
      {active.map((f) => (
        <span key={f.letter} className="chip on" aria-pressed="true">
          {f.label}
          <button type="button" title={`Stop filtering to ${f.label.toLowerCase()}`} onMouseDown={(e) => e.preventDefault()} onClick={() => onChange(remove_filter(query, f.letter))}>✕</button>
        </span>
      ))}
      {offered.map((f) => (
        <button key={f.letter} type="button" className={`chip offer${typing === f.letter ? ' on' : ''}`} aria-pressed={typing === f.letter}
          onMouseDown={(e) => e.preventDefault()} onClick={() => onChange(choose_filter(query, f.letter))}>
          <b>/{f.letter}</b>{'\u00a0'}{f.label}
        </button>
      ))}
    </div>
  );
}
