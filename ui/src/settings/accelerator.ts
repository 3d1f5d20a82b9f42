// Accelerator text as the shell's global shortcuts read it: modifiers in the fixed order
// CommandOrControl, Alt, Shift, then one key named by its physical key code.

const NAMED_KEYS = new Set([
  'Space', 'Enter', 'Backquote', 'Period', 'Comma', 'Semicolon', 'Quote', 'BracketLeft', 'BracketRight',
  'Minus', 'Equal', 'Slash', 'Backslash',
]);

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The accelerator's key name for a physical key code, or null for keys it cannot hold. */
export function key_name(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  return NAMED_KEYS.has(code) ? code : null;
}

/** The accelerator a key press makes, or null when the key is not recognised or no modifier is held. */
export function accelerator_from(e: KeyPress): string | null {
  const key = key_name(e.code);
  const mods: string[] = [];
  if (e.ctrlKey || e.metaKey) mods.push('CommandOrControl');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (!key || mods.length === 0) return null;
  return [...mods, key].join('+');
}

/** "Ctrl + Shift + Space" ("⌘" on a Mac); "Off" for the empty text. */
export function accelerator_label(acc: string, mac: boolean): string {
  if (acc === '') return 'Off';
  return acc.split('+').map((p) => (p === 'CommandOrControl' ? (mac ? '⌘' : 'Ctrl') : p)).join(' + ');
}

/** Whether two accelerators name the same keys, whatever the order of their modifiers. */
export function same_accelerator(a: string, b: string): boolean {
  const norm = (s: string) => s.split('+').map((p) => p.trim()).sort().join('+');
  return a !== '' && b !== '' && norm(a) === norm(b);
}
