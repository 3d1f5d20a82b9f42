// Drawing attention to cards that just arrived: each gets the class `flash` for a second and is
// scrolled into view, once the reload that brings them has drawn them.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Meme } from '../bridge/types';

/** `flash(ids)` (the same function on every draw) marks memes to flash once they are among
 * `memes`; `one` is told of a single arrival (the window selects it). */
export function useArrivalFlash(memes: Meme[] | null, scrollTo: (id: string) => void, one: (id: string) => void): (ids: string[]) => void {
  const [pending, setPending] = useState<string[] | null>(null);
  const live = useRef({ scrollTo, one });
  live.current = { scrollTo, one };
  useEffect(() => {
    if (!pending || !memes) return;
    const have = new Set(memes.map((m) => m.id));
    if (!pending.some((id) => have.has(id))) return; // wait for the reload that brings them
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

/** Ids of the collected payload, shape-checked. */
export function meme_ids(payload: unknown): string[] {
  if (!Array.isArray(payload)) return [];
  return payload.filter((m) => m && typeof m === 'object' && typeof (m as { id?: unknown }).id === 'string').map((m) => (m as { id: string }).id);
}
