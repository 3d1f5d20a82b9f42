// The view of a grid of equal rows that scrolls: its scroll position and height, kept for the
// next render to work out the rows in view from (row_window.ts). A scroll draws again only when
// it brings other rows into view; a resize always does.
import { useLayoutEffect, useReducer, useRef, type MutableRefObject, type RefObject } from 'react';
import { rows_in_view, same_range, type RowRange } from './row_window';

/** What the last render drew, for the scroll handler to compare with. */
export interface DrawnRows { rowHeight: number; rows: number; overscan: number; range: RowRange | null }

/**
 * The view of `scroller` (its `top` and `height`), read at each scroll and resize. `drawn` is
 * set by every render to what it drew; `resized`, when given, hears the view's width once it is
 * in the page and at every resize.
 */
export function useRowView(scroller: RefObject<HTMLDivElement | null>, drawn: MutableRefObject<DrawnRows>, resized?: (width: number) => void) {
  const view = useRef({ top: 0, height: 0 });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      view.current = { top: el.scrollTop, height: el.clientHeight };
    };
    const onScroll = () => {
      measure();
      const d = drawn.current;
      if (!same_range(rows_in_view(view.current.top, view.current.height, d.rowHeight, d.rows, d.overscan), d.range)) redraw();
    };
    // An observer reports the size it finds when it starts watching, which is the one just
    // measured: only a size that changed draws again (once more before the first paint, else).
    let width = el.clientWidth;
    const ro = new ResizeObserver(() => {
      const height = view.current.height;
      measure();
      if (el.clientWidth === width && view.current.height === height) return;
      width = el.clientWidth;
      resized?.(width);
      redraw();
    });
    measure();
    ro.observe(el);
    el.addEventListener('scroll', onScroll, { passive: true });
    resized?.(width);
    redraw();
    return () => {
      ro.disconnect();
      el.removeEventListener('scroll', onScroll);
    };
    // The handlers read what they need through refs; `resized` is a state setter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return view;
}
