// Optimal-string-alignment distance with a limit, over code points, and the near-match rule
// built on it.

/** OSA distance of a and b (arrays of code points), or k + 1 as soon as it must exceed k. */
export function osa_distance(a: readonly number[], b: readonly number[], k: number): number {
  const n = a.length;
  const m = b.length;
  if (Math.abs(n - m) > k) return k + 1;
  if (n === 0) return m;
  if (m === 0) return n;
  let prev2 = new Array<number>(m + 1).fill(0);
  let prev = new Array<number>(m + 1);
  let cur = new Array<number>(m + 1);
  for (let j = 0; j <= m; j++) prev[j] = j;
  for (let i = 1; i <= n; i++) {
    cur[0] = i;
    let rowMin = cur[0];
    for (let j = 1; j <= m; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let v = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) {
        v = Math.min(v, prev2[j - 2] + 1);
      }
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    if (rowMin > k) return k + 1;
    const t = prev2;
    prev2 = prev;
    prev = cur;
    cur = t;
  }
  return Math.min(prev[m], k + 1);
}

export function code_points(s: string): number[] {
  const out: number[] = [];
  for (const ch of s) out.push(ch.codePointAt(0)!);
  return out;
}

/** Whether one candidate is a near match of the word (both as code points). */
export function near_candidate(word: readonly number[], cand: readonly number[]): boolean {
  const wl = word.length;
  if (wl < 4) return false;
  const k = wl >= 7 ? 2 : 1;
  if (cand.length >= Math.max(4, wl - 1) && osa_distance(word, cand, k) <= k) return true;
  if (wl >= 6 && cand.length > wl && osa_distance(word, cand.slice(0, wl), k) <= k) return true;
  return false;
}

export function near_match(word: string, candidates: readonly string[]): boolean {
  const w = code_points(word);
  if (w.length < 4) return false;
  return candidates.some((c) => near_candidate(w, code_points(c)));
}
