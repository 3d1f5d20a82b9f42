// The grid of meme cards, virtualised by rows so that only the visible rows exist in the page
// (smooth at 100,000 memes). Cards get stable handlers and keep their element when others come
// or go before them, so a reload redraws only changed cards.
import { useVirtualizer } from '@tanstack/react-virtual';
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { after_library_drawn } from '../bridge/startup_trace';
import type { Meme } from '../bridge/types';
import { Card, type CardHandlers } from '../components/Card';

export interface GridHandle {
  scrollToId(id: string): void;
}

const GAP = 12;
const CAPTION = 34;

export const Grid = forwardRef<GridHandle, {
  memes: Meme[]; cardWidth: number; isSelected: (m: Meme) => boolean; isPicked: (m: Meme) => boolean;
  handlers: CardHandlers; picking: boolean; modLabel: string; onBackground: () => void; empty?: ReactNode; header?: ReactNode;
}>(function Grid({ memes, cardWidth, isSelected, isPicked, handlers, picking, modLabel, onBackground, empty, header }, ref) {
  const scroller = useRef<HTMLDivElement>(null);
  // The grid's width is known once it is in the page: the first render draws no cards, and the
  // next, before the first paint, draws the visible rows once, at their right number of columns
  // and rows (drawn at a guessed size, every card would be made twice before anything shows).
  const [width, setWidth] = useState<number | null>(null);
  const firstRect = useRef({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    firstRect.current = { width: el.clientWidth, height: el.clientHeight };
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    setWidth(el.clientWidth);
    return () => ro.disconnect();
  }, []);
  // Rows beyond the visible ones are drawn once the library is on screen, not in its first frame.
  const [drawn, setDrawn] = useState(false);
  useEffect(() => after_library_drawn(() => setDrawn(true)), []);
  const columns = width === null ? 1 : Math.max(1, Math.floor((width - 2 * GAP + GAP) / (cardWidth + GAP)));
  const rows = Math.ceil(memes.length / columns);
  const v = useVirtualizer({
    count: rows,
    enabled: width !== null,
    getScrollElement: () => scroller.current,
    estimateSize: () => cardWidth + CAPTION + GAP,
    initialRect: firstRect.current,
    overscan: drawn ? 3 : 0,
  });
  useEffect(() => v.measure(), [cardWidth, columns, v]);
  useImperativeHandle(ref, () => ({
    scrollToId(id: string) {
      const i = memes.findIndex((m) => m.id === id);
      if (i >= 0) v.scrollToIndex(Math.floor(i / columns), { align: 'auto' });
    },
  }), [memes, columns, v]);
  return (
    <>
    {header}
    <div className="grid-scroll" ref={scroller} onClick={(e) => { if (!(e.target as HTMLElement).closest('.card')) onBackground(); }}>
      {memes.length === 0 ? empty : (
        <div className={`grid${picking ? ' picking' : ''}`} style={{ height: v.getTotalSize(), position: 'relative' }}>
          {/* The visible rows' cards are children of one element, each placed at its row and
              column: a meme that comes or goes moves the cards after it to other rows, and
              children of a row each would then be made again in their new row's element. */}
          {width !== null && v.getVirtualItems().flatMap((row) => memes.slice(row.index * columns, row.index * columns + columns).map((m, col) => (
            <div key={m.id} className="grid-cell" style={{ position: 'absolute', top: 0, left: 0, transform: `translate(${GAP + col * (cardWidth + GAP)}px, ${row.start}px)` }}>
              <Card meme={m} selected={isSelected(m)} picked={isPicked(m)} handlers={handlers} modLabel={modLabel} width={cardWidth} />
            </div>
          )))}
        </div>
      )}
    </div>
    </>
  );
});
