// The toast after memes were brought in (the add dialog, and a paste on the library window).

export function saved_text(n: number): string {
  return n === 1 ? 'Saved to your binder' : `Saved ${n} memes`;
}
