// The picker's results, four to a row, virtualised by rows like the library's grid: every
// result of the scope is reachable (by scrolling or by the keys) and only the rows in view
// exist in the page, so a library of any size opens at once.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useRef, type ReactNode } from 'react';
import type { Meme } from '../bridge/types';
import { Card, type CardHandlers } from '../components/Card';

export const PICKER_COLUMNS = 4;
/** A row's height before it is measured: a compact card in a quarter of the window, its caption and the gap. */
const ROW_GUESS = 190;

export function PickerGrid({ results, highlight, handlers, modLabel, empty }: {
  results: Meme[]; highlight: number; handlers: CardHandlers; modLabel: string; empty: ReactNode;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(results.length / PICKER_COLUMNS);
  const v = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_GUESS,
    overscan: 2,
  });
  // The highlighted cell is kept in view (nearest edge) whenever the highlight moves.
  useEffect(() => {
    if (highlight < results.length) v.scrollToIndex(Math.floor(highlight / PICKER_COLUMNS), { align: 'auto' });
    // Only a move of the highlight scrolls; new results keep the view where the user left it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [highlight]);
  return (
    <div className="picker-grid" ref={scroller}>
      {results.length === 0 ? empty : (
        <div className="picker-rows" style={{ height: v.getTotalSize() }}>
          {v.getVirtualItems().map((row) => (
            <div key={row.key} className="picker-row" data-index={row.index} ref={v.measureElement}
              style={{ transform: `translateY(${row.start}px)` }}>
              {results.slice(row.index * PICKER_COLUMNS, (row.index + 1) * PICKER_COLUMNS).map((m, k) => {
                const i = row.index * PICKER_COLUMNS + k;
                return (
                  <div key={m.id} className="picker-cell" data-index={i}>
                    <Card meme={m} selected={i === highlight} picked={false} compact play={i === highlight} handlers={handlers} modLabel={modLabel} />
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
