// The grid of meme cards, virtualised by rows so that only the visible rows exist in the page.
// Every row has the same height, so the rows in view are worked out from the scroll position
// alone (row_window.ts): a render costs the same at a million memes as at a hundred. Cards get
// stable handlers and keep their element when others come or go before them, so a reload
// redraws only changed cards.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type ReactNode } from 'react';
import { after_library_drawn } from '../bridge/startup_trace';
import type { Meme } from '../bridge/types';
import { Card, type CardHandlers } from '../components/Card';
import { rows_in_view, scroll_to_row } from './row_window';
import { useRowView, type DrawnRows } from './use_row_view';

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
  // Rows beyond the visible ones are drawn once the library is on screen, not in its first frame.
  const [drawn, setDrawn] = useState(false);
  useEffect(() => after_library_drawn(() => setDrawn(true)), []);
  const columns = width === null ? 1 : Math.max(1, Math.floor((width - 2 * GAP + GAP) / (cardWidth + GAP)));
  const rows = Math.ceil(memes.length / columns);
  const rowHeight = cardWidth + CAPTION + GAP;
  const overscan = drawn ? 3 : 0;
  // What the scroll handler needs of the last render: its rows and the range it drew.
  const last = useRef<DrawnRows>({ rowHeight, rows, overscan, range: null });
  const view = useRowView(scroller, last, setWidth);
  const range = width === null ? null : rows_in_view(view.current.top, view.current.height, rowHeight, rows, overscan);
  last.current = { rowHeight, rows, overscan, range };
  useImperativeHandle(ref, () => ({
    scrollToId(id: string) {
      const i = memes.findIndex((m) => m.id === id);
      const el = scroller.current;
      if (i < 0 || !el) return;
      const { top, height } = view.current;
      const to = scroll_to_row(Math.floor(i / columns), top, height, rowHeight, rows * rowHeight);
      if (to !== null) el.scrollTop = to;
    },
  }), [memes, columns, rowHeight, rows]);
  const cells: ReactNode[] = [];
  if (range) {
    for (let row = range.first; row <= range.last; row++) {
      const top = row * rowHeight;
      memes.slice(row * columns, row * columns + columns).forEach((m, col) => cells.push(
        <div key={m.id} className="grid-cell" style={{ position: 'absolute', top: 0, left: 0, transform: `translate(${GAP + col * (cardWidth + GAP)}px, ${top}px)` }}>
          <Card meme={m} selected={isSelected(m)} picked={isPicked(m)} handlers={handlers} modLabel={modLabel} width={cardWidth} />
        </div>,
      ));
    }
  }
  return (
    <>
    {header}
    <div className="grid-scroll" ref={scroller} onClick={(e) => { if (!(e.target as HTMLElement).closest('.card')) onBackground(); }}>
      {memes.length === 0 ? empty : (
        <div className={`grid${picking ? ' picking' : ''}`} style={{ height: width === null ? 0 : rows * rowHeight, position: 'relative' }}>
          {/* The visible rows' cards are children of one element, each placed at its row and
              column: a meme that comes or goes moves the cards after it to other rows, and
              children of a row each would then be made again in their new row's element. */}
          {cells}
        </div>
      )}
    </div>
    </>
  );
});
