// The user's collation (the order of names in their language), made once. Making it costs ~10 ms
// in the web view the first time (its locale data are looked up): a window whose first render
// orders the rail's tags makes it then; one that draws only a first screen first, without the
// tags, makes it once that screen is drawn (main.tsx), before the rest of the library comes.

let made: Intl.Collator | null = null;

/** The user's collation, made on first use. */
export function collation(): Intl.Collator {
  return (made ??= new Intl.Collator());
}
