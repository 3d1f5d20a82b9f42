// The fonts that templates name, loaded before any words are measured: a drawing made before
// its web font arrives would be measured in a fallback font and come out the wrong size.
const FACES = ['400 40px Anton', '700 40px Poppins', '600 40px Poppins', "700 40px 'DM Sans'", '400 40px Impact'];
// A letter of each subset the fonts ship (Latin, Latin Extended, Vietnamese, Devanagari): each
// subset is a face of its own with its unicode-range, and load() fetches only the faces whose
// range the text it is given touches (a space, when none is given: the Latin face alone).
const EVERY_SUBSET = 'A\u0100\u1EA1\u0905';

let ready: Promise<void> | null = null;

/** Once per start of the page: asks for the template fonts, ignores failures, waits for all. */
export function wait_for_fonts(): Promise<void> {
  if (!ready) {
    ready = (async () => {
      const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
      if (!fonts) return;
      await Promise.all(FACES.map((f) => fonts.load(f, EVERY_SUBSET).catch(() => [])));
      await fonts.ready;
      // A face that never loads leaves its words in the fallback font, which still draws: the
      // wait ends either way.
    })().catch(() => {});
  }
  return ready;
}
