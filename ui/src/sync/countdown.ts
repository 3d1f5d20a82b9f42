// The "Works for N more minutes" line of pairing and link codes.

/** Whole minutes left, rounded up, never below 0. */
export function minutes_left(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / 60_000));
}

export function works_for_text(expiresAt: number, now: number): string {
  const n = minutes_left(expiresAt, now);
  return `Works for ${n} more minute${n === 1 ? '' : 's'}, once.`;
}

/** A size of the library backup: GB with one decimal from 10^9 bytes, else whole MB (at least 1). */
export function size_text(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(bytes / 1e6))} MB`;
}

/** Letters and digits in a typed code (other characters don't count). */
export function code_letters(text: string): number {
  return (text.match(/[A-Za-z0-9]/g) ?? []).length;
}
