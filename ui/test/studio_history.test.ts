// The Studio's undo history: the entry limit, gestures, redo, identity changes, the byte bound,
// and seeded random operations against a plain list-based reference.
import { describe, expect, it } from 'vitest';
import { new_studio_doc } from '../src/studio/doc/constructors';
import * as H from '../src/studio/doc/history';
import type { StudioDoc } from '../src/studio/doc/types';
import { rng } from './memes';

const named = (d: StudioDoc, n: number) => (d.name === 'v' + n ? d : { ...d, name: 'v' + n });

function moves(n: number) {
  let h = H.history_init(new_studio_doc(10, 10));
  const opened = h.doc;
  for (let i = 1; i <= n; i++) h = H.change(h, (d) => named(d, i));
  while (h.undo.length) h = H.undo(h);
  return { h, opened };
}

describe('doc_history', () => {
  it('after 151 moves undo returns to the opened document', () => {
    const { h, opened } = moves(151);
    expect(h.doc).toBe(opened);
  });
  it('after 152 moves undo stops at the state after the first move', () => {
    expect(moves(152).h.doc.name).toBe('v1');
  });
  it('a gesture is one step; live changes count as versions', () => {
    let h = H.history_init(new_studio_doc(10, 10));
    h = H.begin(h);
    for (let i = 0; i < 5; i++) h = H.live(h, (d) => named(d, i));
    h = H.end(h);
    expect([h.undo.length, h.version, h.doc.name]).toEqual([1, 5, 'v4']);
    h = H.undo(h);
    expect(h.doc.name).toBe('Untitled meme');
    h = H.redo(h);
    expect(h.doc.name).toBe('v4');
  });
  it('a gesture that ends where it began records nothing; identity changes record nothing', () => {
    let h = H.history_init(new_studio_doc(10, 10));
    h = H.end(H.begin(h));
    expect(h.undo.length).toBe(0);
    h = H.change(h, (d) => d);
    expect(h.undo.length).toBe(0);
    h = H.change(h, (d) => named(d, 1));
    h = H.replace_all(h, (d) => ({ ...d, memeId: 'm9' }));
    expect(h.undo.every((d) => d.memeId === 'm9')).toBe(true);
    expect(h.quietVersion).toBe(h.version);
    expect(H.undo(h).doc.memeId).toBe('m9');
  });
  it('a new change clears redo; undo closes an open gesture first', () => {
    let h = H.change(H.history_init(new_studio_doc(10, 10)), (d) => named(d, 1));
    h = H.undo(h);
    h = H.change(h, (d) => named(d, 2));
    expect(h.redo.length).toBe(0);
    h = H.live(H.begin(h), (d) => named(d, 3));
    h = H.undo(h);
    expect(h.doc.name).toBe('v2');
  });
  it('drawings only the history holds are bounded by bytes, oldest first', () => {
    let h = H.history_init(new_studio_doc(10, 10));
    for (let i = 0; i < 300; i++) {
      const data = 'data:image/png;base64,' + String(i).padEnd(1000, 'x');
      h = H.change(h, (d) => ({ ...d, layers: [{ kind: 'paint', data } as StudioDoc['layers'][0]] }), 20_000);
    }
    expect(h.undo.length).toBeLessThanOrEqual(21);
    expect(h.undo.length).toBeGreaterThan(10);
  });
  it('random operations match a plain reference', () => {
    for (let seed = 1; seed <= 40; seed++) {
      const r = rng(seed);
      // One document object per name, so the reference's name equality is the history's identity.
      const interned = new Map<string, StudioDoc>();
      const named = (d: StudioDoc, n: number) => {
        if (!interned.has('v' + n)) interned.set('v' + n, { ...d, name: 'v' + n });
        return interned.get('v' + n)!;
      };
      let h = H.history_init(new_studio_doc(10, 10));
      let undo: string[] = [], redo: string[] = [], cur = h.doc.name;
      let gesture: string | null = null;
      const log: string[] = [];
      for (let step = 0; step < 300; step++) {
        const k = Math.floor(r() * 6), n = Math.floor(r() * 4);
        log.push(`${k}:${n}`);
        if (k === 0) { h = H.change(h, (d) => named(d, n)); if ('v' + n !== cur) { if (gesture === null) { undo.push(cur); undo = undo.slice(-151); redo = []; } cur = 'v' + n; } }
        else if (k === 1) { h = H.begin(h); if (gesture === null) gesture = cur; }
        else if (k === 2) { h = H.live(h, (d) => named(d, n)); cur = 'v' + n; }
        else if (k === 3) { h = H.end(h); if (gesture !== null && gesture !== cur) { undo.push(gesture); undo = undo.slice(-151); redo = []; } gesture = null; }
        else {
          if (gesture !== null && gesture !== cur) { undo.push(gesture); undo = undo.slice(-151); redo = []; }
          gesture = null;
          if (k === 4) { h = H.undo(h); if (undo.length) { redo.push(cur); cur = undo.pop()!; } }
          else { h = H.redo(h); if (redo.length) { undo.push(cur); cur = redo.pop()!; } }
        }
        // The failing sequence is written out only on a mismatch: joining it at every step
        // would make the run quadratic in its length.
        if (h.doc.name !== cur || h.undo.length !== undo.length) {
          expect(h.doc.name, `seed ${seed}: ${log.join(' ')}`).toBe(cur);
          expect(h.undo.length, `seed ${seed}: ${log.join(' ')}`).toBe(undo.length);
        }
      }
    }
  }, 30_000);
});
