// Small text helpers shared by the screens: cutting by code point, byte sizes, key labels,
// initials and avatar colours.

/** The first n code points of s; never splits a surrogate pair. */
export function take_chars(s: string, n: number): string {
  if (n <= 0) return '';
  let out = '';
  let i = 0;
  for (const ch of s) {
    if (i++ >= n) break;
    out += ch;
  }
  return out;
}

export function char_count(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

export function byte_size(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${Math.round(n / 1024)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

/** A download's size in whole megabytes (10^6 bytes), as the download offers say it. */
export function whole_mb(bytes: number): number {
  return Math.round(bytes / 1_000_000);
}

export function is_mac(platform: string | undefined): boolean {
  return platform === 'macos' || platform === 'mac' || platform === 'darwin';
}

export function modifier_label(platform: string | undefined): string {
  return is_mac(platform) ? '⌘' : 'Ctrl';
}

export function shortcut_label(shortcut: string, platform: string | undefined): string {
  return shortcut.replace(/CommandOrControl/g, modifier_label(platform)).split('+').join(' + ');
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const out = words.map((w) => take_chars(w, 1).toUpperCase()).join('');
  return out === '' ? '?' : out;
}

export const AVATAR_COLOURS = ['#ffec4f', '#b8dcff', '#ffc2d1', '#c6f2d9', '#dcd0ff', '#ffd9a8'];

export function avatar_colour(id: string | null | undefined, name: string): string {
  const key = id || name;
  let sum = 0;
  for (let i = 0; i < key.length; i++) sum += key.charCodeAt(i);
  return AVATAR_COLOURS[sum % 6];
}

/** "1 meme" / "0 memes" style counts. */
export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}
