// A least-recently-used cache bounded by a cost (decoded bytes) and a count, and loading into
// one so that a value is decoded once.
export class CostCache<K, V> {
  private map = new Map<K, { v: V; cost: number }>();
  private total = 0;
  constructor(private maxCost: number, private maxCount = Infinity, private onDrop?: (v: V) => void) {}
  get(k: K): V | undefined {
    const e = this.map.get(k);
    if (!e) return undefined;
    this.map.delete(k);
    this.map.set(k, e);
    return e.v;
  }
  set(k: K, v: V, cost: number): void {
    this.delete(k);
    this.map.set(k, { v, cost });
    this.total += cost;
    for (const [key, e] of this.map) {
      if (this.total <= this.maxCost && this.map.size <= this.maxCount) break;
      if (key === k) continue;
      this.delete(key);
      void e;
    }
  }
  delete(k: K): void {
    const e = this.map.get(k);
    if (!e) return;
    this.map.delete(k);
    this.total -= e.cost;
    this.onDrop?.(e.v);
  }
  clear(): void {
    for (const k of [...this.map.keys()]) this.delete(k);
  }
  get cost() { return this.total; }
  get size() { return this.map.size; }
}

/** The value of `k` from `cache`, else the load of it already in flight, else a new load whose
 *  value is kept at its cost. A failed load is forgotten, so the next call tries again. */
export function load_once<K, V>(cache: CostCache<K, V>, loading: Map<K, Promise<V>>, k: K, load: () => Promise<V>, cost: (v: V) => number): Promise<V> {
  const have = cache.get(k);
  if (have) return Promise.resolve(have);
  let p = loading.get(k);
  if (!p) {
    p = load().then((v) => {
      cache.set(k, v, cost(v));
      return v;
    }).finally(() => loading.delete(k));
    loading.set(k, p);
  }
  return p;
}
