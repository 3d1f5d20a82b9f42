// Small shared pieces: switch, avatar, kind badge, key cap.
import type { Meme } from '../bridge/types';
import { avatar_colour, initials } from '../lib/text';
import { Icon } from './Icon';

export function Switch({ checked, label, onChange, disabled }: { checked: boolean; label: string; onChange: (v: boolean) => void; disabled?: boolean }) {
  return (
    <button type="button" role="switch" aria-checked={checked} className={`switch${checked ? ' on' : ''}`} disabled={disabled} onClick={() => onChange(!checked)}>
      <span className="switch-track"><span className="switch-thumb" /></span>
      <span>{label}</span>
    </button>
  );
}

/** Two choices as pressed buttons (Picture / Sticker, Just me / Shared). */
export function TwoWay<T extends string>({ value, options, onChange, disabled }: { value: T; options: [T, string][]; onChange: (v: T) => void; disabled?: boolean }) {
  return (
    <div className="two-way" role="group">
      {options.map(([v, label]) => (
        <button key={v} type="button" aria-pressed={value === v} className={value === v ? 'on' : ''} disabled={disabled} onClick={() => onChange(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}

export function Avatar({ id, name, size = 24 }: { id?: string | null; name: string; size?: number }) {
  return (
    <span className="avatar" title={name} style={{ width: size, height: size, fontSize: size * 0.42, background: avatar_colour(id, name) }}>
      {initials(name)}
    </span>
  );
}

export function KindBadge({ kind }: { kind: Meme['kind'] }) {
  if (kind === 'video') return <span className="kind-badge"><Icon name="film" size={14} /></span>;
  if (kind === 'sticker') return <span className="kind-badge"><Icon name="sticker" size={14} /></span>;
  if (kind === 'gif') return <span className="gif-badge">GIF</span>;
  return <span className="kind-badge"><Icon name="picture" size={14} /></span>;
}

export function Kbd({ children }: { children: string }) {
  return <kbd>{children}</kbd>;
}
