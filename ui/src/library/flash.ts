// Drawing attention to cards that just arrived: each gets the class `flash` for a second and is
// scrolled into view.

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
