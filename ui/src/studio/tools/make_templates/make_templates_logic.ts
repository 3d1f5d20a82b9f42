// Make templates' rules: which picked memes are in scope, the leaving-out sentence, the binder
// each new template goes into, and the texts of the rows and buttons.
import type { Binder, Meme } from '../../../bridge/types';
import type { StealResult } from '../shared/quickly';

export function templates_scope(memes: Meme[]): { scope: Meme[]; templates: number; videos: number } {
  const templ = (m: Meme) => !!m.template && m.template !== '';
  return {
    scope: memes.filter((m) => !templ(m) && m.kind !== 'video'),
    templates: memes.filter(templ).length,
    videos: memes.filter((m) => !templ(m) && m.kind === 'video').length,
  };
}

export function leaving_out_text(templates: number, videos: number): string | null {
  const parts: string[] = [];
  if (templates) parts.push(templates === 1 ? '1 already is a template' : `${templates} already are templates`);
  if (videos) parts.push(videos === 1 ? '1 video' : `${videos} videos`);
  return parts.length ? `Leaving out ${parts.join(' and ')}.` : null;
}

/** The meme's binder when it is in exactly one that is not shared. */
export function quick_binder(m: Meme, binders: Binder[]): string | null {
  if (m.binders.length !== 1) return null;
  const b = binders.find((x) => x.id === m.binders[0]);
  return b && !b.shared ? b.id : null;
}

export function run_label(n: number): string {
  return `Make ${n} ${n === 1 ? 'template' : 'templates'}`;
}

export function made_toast(n: number): string {
  return `Made ${n} ${n === 1 ? 'template' : 'templates'}`;
}

export type RowOutcome = { result: StealResult } | { error: string };

export function row_text(o: RowOutcome): string {
  if ('error' in o) return `Couldn\u2019t: ${o.error}`;
  const r = o.result;
  const partly = r.partial ? ' (only its first part was read)' : '';
  if (r.kind === 'blank') return `No words on it · now has top and bottom text${partly}`;
  return `Words off · ${r.places} ${r.places === 1 ? 'place' : 'places'} for words${partly}`;
}

/** Runs the stealer over the memes in order until stopped; a failure is that meme's row and the
 *  run goes on. Resolves to the number of memes that gave a result. */
export async function run_batch(scope: Meme[], steal: (m: Meme) => Promise<StealResult>, onRow: (m: Meme, o: RowOutcome, i: number) => void, stopped: () => boolean, onStart: (i: number) => void = () => {}): Promise<number> {
  let made = 0;
  for (let i = 0; i < scope.length && !stopped(); i++) {
    onStart(i);
    let outcome: RowOutcome;
    try {
      outcome = { result: await steal(scope[i]) };
      made++;
    } catch (e) {
      outcome = { error: e instanceof Error ? e.message : String(e) };
    }
    onRow(scope[i], outcome, i);
  }
  return made;
}
