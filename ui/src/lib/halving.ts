// Where a point stands in a sorted list, found by halving: the one search the kept orders, counts
// and lists use to place what a patch moved.

/**
 * The first place in `list` whose item `before` does not hold (the list's length when it holds
 * for all). `before` must hold for a run of items at the start and for none after it.
 */
export function first_not<T>(list: ArrayLike<T>, before: (item: T) => boolean): number {
  let lo = 0, hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (before(list[mid])) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
