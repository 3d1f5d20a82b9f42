// Visual search joined to the typed query: asked 140 ms after the words settle, and its hits
// used only while the words are still the ones they were asked for.

import { useEffect, useState } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { parse_search_query } from './query';
import type { VisualHits } from './reference_ranker';

export function visual_query(text: string): string | null {
  const words = parse_search_query(text).words.join(' ');
  const letters = words.match(/[a-z0-9]/gi)?.length ?? 0;
  return letters >= 3 ? words : null;
}

export function useVisualSearch(bridge: CommandBridge, text: string, enabled = true): VisualHits | null {
  const q = enabled ? visual_query(text) : null;
  const [result, setResult] = useState<{ words: string; hits: VisualHits } | null>(null);
  useEffect(() => {
    if (q === null) return;
    let current = true;
    const t = setTimeout(() => {
      bridge
        .searchVisual(q)
        .then((list) => {
          if (!current || !Array.isArray(list)) return;
          const hits: VisualHits = new Map();
          for (const h of list) if (h && typeof h.id === 'string' && typeof h.score === 'number') hits.set(h.id, h.score);
          setResult({ words: q, hits });
        })
        // The typed words still rank on their own: without an answer there are only no picture
        // hits to join them, which is what a search without the models gives too.
        .catch(() => {});
    }, 140);
    return () => {
      current = false;
      clearTimeout(t);
    };
  }, [bridge, q]);
  // No picture hits rank as none at all: the same null, so a large list is not ranked again.
  return result && q !== null && result.words === q && result.hits.size > 0 ? result.hits : null;
}
