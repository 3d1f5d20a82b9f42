// Optimal-string-alignment distance with a limit, over code points, and the near-match rule
// built on it.

// Rows of the distance table, reused across calls: near matches are tried against many texts.
let rows = new Int32Array(3 * 64);

/**
 * OSA distance of a and the first m code points of b (all of b unless m is given), or k + 1 as
 * soon as it must exceed k.
 */
export function osa_distance(a: ArrayLike<number>, b: ArrayLike<number>, k: number, m = b.length): number {
  const n = a.length;
  if (Math.abs(n - m) > k) return k + 1;
  if (n === 0) return m;
  if (m === 0) return n;
  const w = m + 1;
  if (rows.length < 3 * w) rows = new Int32Array(3 * w * 2);
  const t = rows;
  // Three rows at offsets p2 (two back), p (the last) and c (this one), rotated per row.
  let p2 = 0, p = w, c = 2 * w;
  for (let j = 0; j <= m; j++) {
    t[p2 + j] = 0;
    t[p + j] = j;
  }
  for (let i = 1; i <= n; i++) {
    t[c] = i;
    let rowMin = i;
    const ai = a[i - 1];
    for (let j = 1; j <= m; j++) {
      const cost = ai === b[j - 1] ? 0 : 1;
      let v = t[p + j] + 1;
      const left = t[c + j - 1] + 1;
      if (left < v) v = left;
      const diag = t[p + j - 1] + cost;
      if (diag < v) v = diag;
      if (i > 1 && j > 1 && ai === b[j - 2] && a[i - 2] === b[j - 1]) {
        const tr = t[p2 + j - 2] + 1;
        if (tr < v) v = tr;
      }
      t[c + j] = v;
      if (v < rowMin) rowMin = v;
    }
    if (rowMin > k) return k + 1;
    const o = p2;
    p2 = p;
    p = c;
    c = o;
  }
  return Math.min(t[p + m], k + 1);
}

export function code_points(s: string): number[] {
  const out: number[] = [];
  for (const ch of s) out.push(ch.codePointAt(0)!);
  return out;
}

/** Whether one candidate is a near match of the word (both as code points). */
export function near_candidate(word: ArrayLike<number>, cand: ArrayLike<number>): boolean {
  const wl = word.length;
  if (wl < 4) return false;
  const k = wl >= 7 ? 2 : 1;
  if (cand.length >= Math.max(4, wl - 1) && osa_distance(word, cand, k) <= k) return true;
  if (wl >= 6 && cand.length > wl && osa_distance(word, cand, k, wl) <= k) return true;
  return false;
}

/**
 * near_candidate for a word of at most six code points (which allows one edit) and a text whose
 * code units are its code points (no surrogate pair), read from the string: a large vocabulary
 * has tens of thousands of candidates near a short word's letters (numbers near a number), and
 * copying each into code points and filling a distance table cost most of the word's probe.
 */
export function near_plain_text(word: ArrayLike<number>, s: string): boolean {
  const wl = word.length;
  if (wl < 4 || wl >= 7) return false;
  const cl = s.length;
  if (cl >= Math.max(4, wl - 1) && within_one(word, s, cl)) return true;
  return wl === 6 && cl > wl && within_one(word, s, wl);
}

/**
 * Whether a and the first m code units of s are at most one edit apart as osa_distance counts
 * (one substitution, insertion, deletion or swap of neighbours): after their common start the
 * rest must match past the one edit, each kind tried at the first difference.
 */
export function within_one(a: ArrayLike<number>, s: string, m: number): boolean {
  const n = a.length;
  if (n - m > 1 || m - n > 1) return false;
  const common = Math.min(n, m);
  let i = 0;
  while (i < common && a[i] === s.charCodeAt(i)) i++;
  if (i === common) return true;
  let j: number;
  if (n === m) {
    for (j = i + 1; j < n && a[j] === s.charCodeAt(j); j++);
    if (j === n) return true;
    if (a[i] !== s.charCodeAt(i + 1) || a[i + 1] !== s.charCodeAt(i)) return false;
    for (j = i + 2; j < n && a[j] === s.charCodeAt(j); j++);
    return j === n;
  }
  if (n > m) {
    for (j = i; j < m && a[j + 1] === s.charCodeAt(j); j++);
    return j === m;
  }
  for (j = i; j < n && a[j] === s.charCodeAt(j + 1); j++);
  return j === n;
}

export function near_match(word: string, candidates: readonly string[]): boolean {
  const w = code_points(word);
  if (w.length < 4) return false;
  return candidates.some((c) => near_candidate(w, code_points(c)));
}
