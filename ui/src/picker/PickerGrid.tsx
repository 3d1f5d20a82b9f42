// The picker's results, four to a row, virtualised by rows like the library's grid: every
// result of the scope is reachable (by scrolling or by the keys) and only the rows in view
// exist in the page, so a library of any size opens at once. Every row has the same height (four
// square cards and their captions), read off a drawn row, so the rows in view are worked out
// from the scroll position alone (row_window.ts): a keystroke that changes the number of results
// costs the same at a million memes as at a hundred.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { Meme } from '../bridge/types';
import { Card, type CardHandlers } from '../components/Card';
import { rows_in_view, scroll_to_row } from '../library/row_window';
import { useRowView, type DrawnRows } from '../library/use_row_view';

export const PICKER_COLUMNS = 4;
/** A row's height until a drawn row tells it: a compact card in a quarter of the window, its caption and the gap. */
const ROW_GUESS = 190;
const OVERSCAN = 2;

export function PickerGrid({ results, highlight, handlers, modLabel, empty }: {
  results: Meme[]; highlight: number; handlers: CardHandlers; modLabel: string; empty: ReactNode;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [rowHeight, setRowHeight] = useState(ROW_GUESS);
  const rows = Math.ceil(results.length / PICKER_COLUMNS);
  // What the scroll handler needs of the last render: its rows and the range it drew.
  const last = useRef<DrawnRows>({ rowHeight, rows, overscan: OVERSCAN, range: null });
  const view = useRowView(scroller, last);
  const range = rows_in_view(view.current.top, view.current.height, rowHeight, rows, OVERSCAN);
  last.current = { rowHeight, rows, overscan: OVERSCAN, range };
  // The first drawn row is watched for its height (the window's width sets the cards' size).
  const rowWatch = useRef<{ ro: ResizeObserver; el: HTMLDivElement | null } | null>(null);
  useEffect(() => () => rowWatch.current?.ro.disconnect(), []);
  const watchRow = (el: HTMLDivElement | null) => {
    if (!rowWatch.current) {
      const ro = new ResizeObserver(() => {
        const h = rowWatch.current?.el?.offsetHeight ?? 0;
        if (h > 0) setRowHeight(h);
      });
      rowWatch.current = { ro, el: null };
    }
    const w = rowWatch.current;
    if (!el || el === w.el) return;
    if (w.el) w.ro.unobserve(w.el);
    w.el = el;
    w.ro.observe(el);
  };
  // The highlighted cell is kept in view (nearest edge) whenever the highlight moves.
  useEffect(() => {
    const el = scroller.current;
    if (!el || highlight >= results.length) return;
    const to = scroll_to_row(Math.floor(highlight / PICKER_COLUMNS), el.scrollTop, el.clientHeight, rowHeight, rows * rowHeight);
    if (to !== null) el.scrollTop = to;
    // Only a move of the highlight scrolls; new results keep the view where the user left it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [highlight]);
  const drawn: ReactNode[] = [];
  if (range) {
    for (let row = range.first; row <= range.last; row++) {
      drawn.push(
        <div key={row} className="picker-row" data-index={row} ref={row === range.first ? watchRow : undefined}
          style={{ transform: `translateY(${row * rowHeight}px)` }}>
          {results.slice(row * PICKER_COLUMNS, (row + 1) * PICKER_COLUMNS).map((m, k) => {
            const i = row * PICKER_COLUMNS + k;
            return (
              <div key={m.id} className="picker-cell" data-index={i}>
                <Card meme={m} selected={i === highlight} picked={false} compact play={i === highlight} handlers={handlers} modLabel={modLabel} />
              </div>
            );
          })}
        </div>,
      );
    }
  }
  return (
    <div className="picker-grid" ref={scroller}>
      {results.length === 0 ? empty : (
        <div className="picker-rows" style={{ height: rows * rowHeight }}>{drawn}</div>
      )}
    </div>
  );
}
