// Drawing attention to cards that just arrived: each gets the class `flash` for a second and is
// scrolled into view, once the reload that brings them has drawn them.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { Meme } from '../bridge/types';
import { list_change } from '../lib/list_changes';

/** `flash(ids)` (the same function on every draw) marks memes to flash once they are among
 * `memes`; `one` is told of a single arrival (the window selects it). */
export function useArrivalFlash(memes: Meme[] | null, scrollTo: (id: string) => void, one: (id: string) => void): (ids: string[]) => void {
  const [pending, setPending] = useState<string[] | null>(null);
  const live = useRef({ scrollTo, one });
  live.current = { scrollTo, one };
  // The last list read for the pending memes: a list patched from it is looked at only in the
  // memes that came with the patch, not read whole again.
  const looked = useRef<{ pending: string[]; memes: Meme[] } | null>(null);
  useEffect(() => {
    if (!pending || !memes) return;
    const wanted = new Set(pending);
    const change = list_change(memes);
    const read = looked.current?.pending === pending && change?.from === looked.current.memes ? change.came : memes;
    looked.current = { pending, memes };
    if (!read.some((m) => wanted.has(m.id))) return; // wait for the reload that brings them
    looked.current = null;
    setPending(null);
    flash_cards(pending, (id) => live.current.scrollTo(id));
  }, [pending, memes]);
  return useCallback((ids: string[]) => {
    if (ids.length === 1) live.current.one(ids[0]);
    setPending(ids);
  }, []);
}

export function flash_cards(ids: string[], scrollTo: (id: string) => void) {
  requestAnimationFrame(() => {
    setTimeout(() => {
      if (ids.length && !document.querySelector(`.card[data-id="${CSS.escape(ids[0])}"]`)) scrollTo(ids[0]);
      requestAnimationFrame(() => {
        for (const id of ids) {
          const el = document.querySelector<HTMLElement>(`.card[data-id="${CSS.escape(id)}"]`);
          if (!el) continue;
          el.classList.add('flash');
          el.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
          setTimeout(() => el.classList.remove('flash'), 1000);
        }
      });
    }, 150);
  });
}

/** Runs `show` at the start of the frame after the next, committed there and then: the next
 * frame draws what was just committed (an arrival's card) alone, and what `show` brings (its
 * toast, its selection's details, its flash) is drawn in the frame after it, in the same order. */
export function in_frame_after_next(show: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    flushSync(show);
  };
  requestAnimationFrame(() => requestAnimationFrame(run));
  // A hidden window draws no frames: what follows an arrival is shown all the same.
  setTimeout(run, 500);
}

/** Ids of the collected payload, shape-checked. */
export function meme_ids(payload: unknown): string[] {
  if (!Array.isArray(payload)) return [];
  return payload.filter((m) => m && typeof m === 'object' && typeof (m as { id?: unknown }).id === 'string').map((m) => (m as { id: string }).id);
}
