// A number kept within [lo, hi] (lo ≤ hi; NaN stays NaN).
export function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}
