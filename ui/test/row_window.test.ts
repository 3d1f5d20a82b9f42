import { describe, expect, it } from 'vitest';
import { rows_in_view, scroll_to_row } from '../src/library/row_window';

describe('rows in view', () => {
  // top, height, row height, rows, overscan -> first, last (or null)
  it.each([
    [0, 600, 200, 100, 0, { first: 0, last: 2 }],
    [0, 601, 200, 100, 0, { first: 0, last: 3 }],
    [200, 600, 200, 100, 0, { first: 1, last: 3 }],
    [199, 600, 200, 100, 0, { first: 0, last: 3 }],
    [0, 600, 200, 100, 3, { first: 0, last: 5 }],
    [1000, 600, 200, 100, 3, { first: 2, last: 10 }],
    [0, 600, 200, 2, 3, { first: 0, last: 1 }],
    // Scrolled past the end of a list that became shorter: the last rows, until the scroll comes back.
    [5000, 600, 200, 4, 0, { first: 3, last: 3 }],
    [0, 0, 200, 10, 0, { first: 0, last: 0 }],
    [0, 600, 200, 0, 3, null],
  ])('top %i, height %i, rows of %i, %i rows, overscan %i', (top, height, rowHeight, rows, overscan, want) => {
    expect(rows_in_view(top, height, rowHeight, rows, overscan)).toEqual(want);
  });

  it('agrees with reading every row on random views', () => {
    let seed = 5;
    const r = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let k = 0; k < 500; k++) {
      const rowHeight = 50 + Math.floor(r() * 200), rows = 1 + Math.floor(r() * 60);
      const height = Math.floor(r() * 900) + 1, top = Math.floor(r() * rows * rowHeight), overscan = Math.floor(r() * 4);
      // Every row that shows some of itself: its bottom below the top, its top above the bottom.
      const seen = [];
      for (let i = 0; i < rows; i++) if ((i + 1) * rowHeight > top && i * rowHeight < top + height) seen.push(i);
      const got = rows_in_view(top, height, rowHeight, rows, overscan)!;
      expect(got).toEqual({ first: Math.max(0, seen[0] - overscan), last: Math.min(rows - 1, seen[seen.length - 1] + overscan) });
    }
  });
});

describe('scroll to a row', () => {
  // row, top, height, row height, total -> where to scroll (null: it is in view)
  it.each([
    [0, 0, 600, 200, 2000, 0],
    [1, 0, 600, 200, 2000, null],
    [2, 0, 600, 200, 2000, 0],
    [3, 0, 600, 200, 2000, 200],
    [9, 0, 600, 200, 2000, 1400],
    [0, 400, 600, 200, 2000, 0],
    [2, 400, 600, 200, 2000, 400],
    [3, 300, 600, 200, 2000, null],
    [1, 400, 600, 200, 2000, 200],
  ])('row %i from %i', (row, top, height, rowHeight, total, want) => {
    expect(scroll_to_row(row, top, height, rowHeight, total)).toBe(want);
  });
});
