// What the settings dialog stores from its free-text fields, and what it refuses.

/** The trigger to store from the typed text, or null to keep the current one. The keyboard
 *  watcher keeps only the last 32 characters typed, so a longer trigger could never match. */
export function accept_trigger(typed: string, current: string): string | null {
  const t = typed.trim();
  const n = [...t].length;
  if (n < 2 || n > 32 || t === current) return null;
  return t;
}

export const TRIGGER_TOO_LONG = 'Keep the trigger to 32 characters or fewer.';

/** The sync server to store from the typed text: an absolute http or https address without
 *  trailing "/"; null when blank or unchanged; an Error's text when it is no such address. */
export function accept_sync_server(typed: string, stored: string): { value: string } | { error: string } | null {
  const t = typed.trim().replace(/\/+$/, '');
  if (t === '' || t === stored) return null;
  let u: URL;
  try {
    u = new URL(t);
  } catch {
    return { error: 'That sync server address doesn’t look right.' };
  }
  if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.host) return { error: 'That sync server address doesn’t look right.' };
  return { value: t };
}
