// The shared undo history (lib/history.ts) under the configurations of its three users — the
// Studio document, the sticker maker, the stealer — driven by seeded random operations against a
// plain list-based reference, in both of its forms: with gestures (the document) and as stacks
// beside a present state the screen keeps (the sticker maker and the stealer).
import { describe, expect, it } from 'vitest';
import * as H from '../src/lib/history';
import { new_studio_doc } from '../src/studio/doc/constructors';
import { DOC_HISTORY } from '../src/studio/doc/history';
import type { StudioDoc } from '../src/studio/doc/types';
import { STEAL_HISTORY, type Marks } from '../src/studio/tools/steal/stage_tools';
import { STICKER_HISTORY, type CutState } from '../src/studio/tools/sticker/snapshots';
import { rng } from './memes';

/**
 * States are named by keys ("v3", or "v3'" after an identity change) and made once per key, so
 * the reference's key equality is the history's object identity. A primed state keeps the
 * pieces of its unprimed one, as a save's new ids keep the drawings.
 */
interface Config<T> { name: string; policy: H.HistoryPolicy<T>; make: (n: number, key: string) => T }

const drawings = [300, 500, 700, 900, 1100, 1300, 1500].map((n, i) => 'data:image/png;base64,' + String(i).padEnd(n, 'x'));
const masks = [400, 800].map((n, i) => 'data:image/png;base64,m' + String(i).padEnd(n, 'y'));
const blank = new_studio_doc(10, 10);
const doc_state = (n: number, key: string): StudioDoc => ({
  ...blank, name: key,
  layers: [
    { kind: 'paint', data: drawings[n % drawings.length] },
    { kind: 'image', mask: n % 3 ? masks[n % 2] : null },
  ] as unknown as StudioDoc['layers'],
});
const edits = Array.from({ length: 5 }, () => new Uint8Array(16));
const cuts = [new Uint8Array(16), new Uint8Array(16)];

const config = <T,>(c: Config<T>) => c as unknown as Config<unknown>;
const CONFIGS = [
  config<StudioDoc>({ name: 'Studio document', policy: DOC_HISTORY, make: doc_state }),
  // The document's bound made small enough to be reached by a few drawings.
  config<StudioDoc>({ name: 'Studio document, 3,000 characters', policy: { ...DOC_HISTORY, bytes: 3000 }, make: doc_state }),
  config<CutState>({ name: 'sticker maker', policy: STICKER_HISTORY, make: (n) => ({ edits: edits[n % edits.length], cuts: [cuts[n % 2]] }) }),
  config<Marks>({ name: 'stealer', policy: STEAL_HISTORY, make: (n) => ({ found: [], drawn: [{ x0: n, y0: 0, x1: n + 5, y1: 5 }], marks: null }) }),
];

/** The history written plainly over keys: whole lists, the byte bound recounted from scratch. */
class Reference<T> {
  undo: string[] = [];
  redo: string[] = [];
  gesture: string | null = null;
  version = 0;
  quiet = 0;
  /** How often each bound dropped entries, so the test knows it reached them. */
  dropped = { entries: 0, bytes: 0 };
  constructor(private p: H.HistoryPolicy<T>, private state: (k: string) => T, public cur: string) {}

  private own_bytes(live: string[]): number {
    const kept = new Set<H.HistoryPiece>();
    for (const k of live) for (const x of this.p.pieces!(this.state(k))) kept.add(x);
    const own = new Set<H.HistoryPiece>();
    for (const k of this.undo) for (const x of this.p.pieces!(this.state(k))) if (!kept.has(x)) own.add(x);
    let n = 0;
    for (const x of own) n += typeof x === 'string' ? x.length : x.byteLength;
    return n;
  }
  record(before: string, present: string | null) {
    this.undo.push(before);
    this.redo = [];
    if (this.undo.length > this.p.entries) { this.undo.shift(); this.dropped.entries++; }
    if (this.p.bytes === undefined) return;
    const live = present === null ? [] : [present];
    while (this.undo.length > 1 && this.own_bytes(live) > this.p.bytes) { this.undo.shift(); this.dropped.bytes++; }
  }
  set(k: string) { if (k !== this.cur) { this.cur = k; this.version++; } }
  change(k: string) {
    if (k === this.cur) return;
    if (this.gesture === null) this.record(this.cur, k);
    this.set(k);
  }
  begin() { if (this.gesture === null) this.gesture = this.cur; }
  end() {
    if (this.gesture !== null && this.gesture !== this.cur) this.record(this.gesture, this.cur);
    this.gesture = null;
  }
  cancel() {
    if (this.gesture !== null) this.set(this.gesture);
    this.gesture = null;
  }
  back() {
    const prev = this.undo.pop();
    if (prev === undefined) return;
    if (this.p.redo) this.redo.push(this.cur);
    this.cur = prev;
    this.version++;
  }
  forward() {
    const next = this.p.redo ? this.redo.pop() : undefined;
    if (next === undefined) return;
    this.undo.push(this.cur);
    this.cur = next;
    this.version++;
  }
  replace(f: (k: string) => string) {
    this.cur = f(this.cur);
    this.undo = this.undo.map(f);
    this.redo = this.redo.map(f);
    this.gesture = this.gesture === null ? null : f(this.gesture);
    this.version++;
    this.quiet = this.version;
  }
  reset(k: string) {
    this.cur = k; this.undo = []; this.redo = []; this.gesture = null;
    this.version++;
    this.quiet = this.version;
  }
}

function states<T>(c: Config<T>) {
  const made = new Map<string, T>();
  const keys = new Map<T, string>();
  const state = (k: string) => {
    let s = made.get(k);
    if (s === undefined) {
      s = c.make(parseInt(k.slice(1), 10), k);
      made.set(k, s);
      keys.set(s, k);
    }
    return s;
  };
  const key = (s: T) => keys.get(s) ?? '?';
  const primed = (k: string) => (k.endsWith("'") ? k.slice(0, -1) : k + "'");
  return { state, key, primed };
}

const SEEDS = 25;
const STEPS = 1200;

/** Runs `step` with a log of the operations; a mismatch names the seed and every step so far. */
function replay(name: string, seed: number, run: (r: () => number, log: string[], check: (ok: boolean, what: string) => void) => void) {
  const log: string[] = [];
  // Joined only on a mismatch: at every step it would make the run quadratic in its length.
  const check = (ok: boolean, what: string) => {
    if (!ok) throw new Error(`${name}, seed ${seed}, after ${log.length} steps (${log.join(' ')}): ${what}`);
  };
  run(rng(seed), log, check);
}

describe.each(CONFIGS.map((c) => [c.name, c] as const))('history: %s', (_name, c) => {
  const bounded_by_bytes = c.policy.bytes !== undefined && c.policy.bytes < 1e6;

  it('random operations with gestures match the reference', () => {
    const reached = { entries: 0, bytes: 0 };
    for (let seed = 1; seed <= SEEDS; seed++) {
      replay(c.name, seed, (r, log, check) => {
        const { state, key, primed } = states(c);
        let h = H.history_init(state('v0'));
        const ref = new Reference(c.policy, state, 'v0');
        for (let step = 0; step < STEPS; step++) {
          let op = r();
          const k = 'v' + Math.floor(r() * 12);
          // Even seeds are long runs of edits, with a fifth of the undos, so the entry bound is reached.
          if (seed % 2 === 0 && op >= 0.75 && r() < 0.8) op = r() * 0.34;
          if (op < 0.34) { log.push('change:' + k); h = H.change(c.policy, h, () => state(k)); ref.change(k); }
          else if (op < 0.44) { log.push('begin'); h = H.begin(h); ref.begin(); }
          else if (op < 0.58) { log.push('live:' + k); h = H.live(h, () => state(k)); ref.set(k); }
          else if (op < 0.66) { log.push('end'); h = H.end(c.policy, h); ref.end(); }
          else if (op < 0.70) { log.push('end:' + k); h = H.end(c.policy, h, () => state(k)); ref.set(k); ref.end(); }
          else if (op < 0.75) { log.push('cancel'); h = H.cancel(h); ref.cancel(); }
          else if (op < 0.89) { log.push('undo'); h = H.undo(c.policy, h); ref.end(); ref.back(); }
          else if (op < 0.97) { log.push('redo'); h = H.redo(c.policy, h); ref.end(); ref.forward(); }
          else if (op < 0.99) { log.push('replace_all'); h = H.replace_all(h, (d) => state(primed(key(d)))); ref.replace(primed); }
          else { log.push('reset:' + k); h = H.reset(h, state(k)); ref.reset(k); }
          check(key(h.doc) === ref.cur, `present ${key(h.doc)}, reference ${ref.cur}`);
          check(h.undo.map(key).join() === ref.undo.join(), `undo [${h.undo.map(key)}], reference [${ref.undo}]`);
          check(h.redo.map(key).join() === ref.redo.join(), `redo [${h.redo.map(key)}], reference [${ref.redo}]`);
          check((h.gestureStart === null ? null : key(h.gestureStart)) === ref.gesture, `gesture start, reference ${ref.gesture}`);
          check(h.version === ref.version && h.quietVersion === ref.quiet, `versions ${h.version}/${h.quietVersion}, reference ${ref.version}/${ref.quiet}`);
          check(H.can_undo(h) === (ref.undo.length > 0 || (ref.gesture !== null && ref.gesture !== ref.cur)), 'can_undo');
          check(H.can_redo(h) === ref.redo.length > 0, 'can_redo');
        }
        reached.entries += ref.dropped.entries;
        reached.bytes += ref.dropped.bytes;
      });
    }
    // The runs reached the bounds the configuration has.
    if (bounded_by_bytes) expect(reached.bytes).toBeGreaterThan(0);
    else expect(reached.entries).toBeGreaterThan(0);
  }, 60_000);

  it('random operations on the stacks beside a present state match the reference', () => {
    let reached = 0;
    for (let seed = 1; seed <= SEEDS; seed++) {
      replay(c.name, seed, (r, log, check) => {
        const { state, key } = states(c);
        let stacks: H.HistoryStacks<unknown> = { undo: [], redo: [] };
        let present = state('v0');
        const ref = new Reference(c.policy, state, 'v0');
        for (let step = 0; step < STEPS; step++) {
          const op = r(), k = 'v' + Math.floor(r() * 12);
          // As the screens do: the state before a change is recorded before the change is known.
          if (op < 0.6) { log.push('record:' + k); stacks = H.record(c.policy, stacks, present); present = state(k); ref.record(ref.cur, null); ref.cur = k; }
          else if (op < 0.85) {
            log.push('back');
            const s = H.step_back(c.policy, stacks, present);
            if (s) { stacks = s.h; present = s.state; }
            ref.back();
          } else {
            log.push('forward');
            const s = H.step_forward(c.policy, stacks, present);
            if (s) { stacks = s.h; present = s.state; }
            ref.forward();
          }
          check(key(present) === ref.cur, `present ${key(present)}, reference ${ref.cur}`);
          check(stacks.undo.map(key).join() === ref.undo.join(), `undo [${stacks.undo.map(key)}], reference [${ref.undo}]`);
          check(stacks.redo.map(key).join() === ref.redo.join(), `redo [${stacks.redo.map(key)}], reference [${ref.redo}]`);
        }
        reached += ref.dropped.entries + ref.dropped.bytes;
      });
    }
    expect(reached).toBeGreaterThan(0);
  }, 60_000);
});

describe('history', () => {
  const P: H.HistoryPolicy<string> = { entries: 5, redo: true };
  it.each<[string, (h: H.History<string>) => H.History<string>, { doc: string; undo: string[]; redo: string[] }]>([
    ['a change is recorded now', (h) => H.change(P, h, () => 'b'), { doc: 'b', undo: ['a'], redo: [] }],
    ['a gesture is recorded at its end', (h) => H.end(P, H.live(H.live(H.begin(h), () => 'b'), () => 'c')), { doc: 'c', undo: ['a'], redo: [] }],
    ['a cancelled gesture leaves no undo and no redo entry', (h) => H.cancel(H.live(H.begin(H.undo(P, H.change(P, h, () => 'b'))), () => 'c')), { doc: 'a', undo: [], redo: ['b'] }],
    ['an identity change is never recorded', (h) => H.replace_all(H.change(P, h, () => 'b'), (d) => d.toUpperCase()), { doc: 'B', undo: ['A'], redo: [] }],
    ['loading is never recorded', (h) => H.reset(H.change(P, h, () => 'b'), 'z'), { doc: 'z', undo: [], redo: [] }],
    ['without redo, undo forgets the state it leaves', (h) => H.redo({ ...P, redo: false }, H.undo({ ...P, redo: false }, H.change(P, h, () => 'b'))), { doc: 'a', undo: [], redo: [] }],
  ])('%s', (_what, run, want) => {
    const h = run(H.history_init('a'));
    expect({ doc: h.doc, undo: [...h.undo], redo: [...h.redo] }).toEqual(want);
  });

  it('shared planes count once, and not while the present state holds them', () => {
    const plane = (n: number) => new Uint8Array(n);
    const a = plane(100), b = plane(100), c = plane(100);
    const P2: H.HistoryPolicy<Uint8Array[]> = { entries: 10, redo: true, bytes: 200, pieces: (s) => s };
    let st: H.HistoryStacks<Uint8Array[]> = { undo: [], redo: [] };
    st = H.record(P2, st, [a, a], [c]);
    st = H.record(P2, st, [a, b], [c]);
    expect(st.undo.length).toBe(2); // a and b: 200 bytes
    st = H.record(P2, st, [c], [c]);
    expect(st.undo.length).toBe(3); // c is alive in the present state
    st = H.record(P2, st, [c, b], []);
    // a, b and c: a goes only with the last entry holding it.
    expect(st.undo.map((s) => s.length)).toEqual([1, 2]);
  });
});
