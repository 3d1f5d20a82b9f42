// The user's collation (the order of names in their language), made once. Making it costs ~10 ms
// in the web view the first time (its locale data are looked up); the page makes it while it
// waits for the window's code and its library (main.tsx), when the page has nothing else to do,
// so that the window's first render, which orders the tags by name where their counts tie, does
// not stop for it.

let made: Intl.Collator | null = null;

/** The user's collation, made on first use. */
export function collation(): Intl.Collator {
  return (made ??= new Intl.Collator());
}
