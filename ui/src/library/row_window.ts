// Which rows of a grid of equal rows are in view, and where to scroll to show one: arithmetic on
// the scroll position, so the cost of a render does not grow with the number of rows (a
// virtualiser that keeps a place for every row made one per row again whenever their number
// changed: 200,000 of them at a million results).

export interface RowRange {
  first: number;
  last: number;
}

/**
 * The rows from the first whose bottom is below `top` to the last whose top is above
 * `top + height`, and `overscan` more on each side, within `rows`; null when there are none.
 */
export function rows_in_view(top: number, height: number, rowHeight: number, rows: number, overscan: number): RowRange | null {
  if (rows <= 0 || rowHeight <= 0) return null;
  let first = Math.floor(Math.max(0, top) / rowHeight);
  let last = Math.ceil((Math.max(0, top) + Math.max(0, height)) / rowHeight) - 1;
  last = Math.min(rows - 1, Math.max(first, last));
  first = Math.min(first, last);
  return { first: Math.max(0, first - overscan), last: Math.min(rows - 1, last + overscan) };
}

/**
 * Where to scroll so that `row` is in view, moving as little as needed: its top at the top when
 * it is above the view or at its top edge, its bottom at the bottom when it reaches the bottom
 * edge or below; null when it is inside the view.
 */
export function scroll_to_row(row: number, top: number, height: number, rowHeight: number, total: number): number | null {
  const start = row * rowHeight, end = start + rowHeight;
  const most = Math.max(0, total - height);
  if (end >= top + height) return Math.min(most, Math.max(0, end - height));
  if (start <= top) return Math.min(most, Math.max(0, start));
  return null;
}

export function same_range(a: RowRange | null, b: RowRange | null): boolean {
  return a === b || (a !== null && b !== null && a.first === b.first && a.last === b.last);
}
