// Ids made on this page: a letter, the time in ms in base 36 and a counter in base 36 that runs
// from 0 at each start of the page, so two ids made in one millisecond differ.
let counter = 0;

export function stamp_id(letter: string, now: number = Date.now()): string {
  return letter + now.toString(36) + (counter++).toString(36);
}
