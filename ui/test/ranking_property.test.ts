// The indexed ranker against the plain reference ranker: random libraries and random queries,
// both must rank every query identically. Each failure names its seed.
import { describe, expect, it } from 'vitest';
import type { BootstrapData, Meme, MemeKind } from '../src/bridge/types';
import { apply_library_changes } from '../src/data/library_changes';
import { filter_view, type View } from '../src/lib/views';
import { reference_rank } from '../src/search/reference_ranker';
import { list_patches } from '../src/search/ranked_list';
import { SearchIndex } from '../src/search/search_index';
import { meme, rng } from './memes';

const SYLLABLES = ['ca', 't', 'do', 'g', '7', 'mon', 'day', 'fri', 'é', 'zz', 'ü', 'ti', 'me', 'o', 'templ', '😀', "'s", 'gif', 'Q'];
const KINDS: MemeKind[] = ['image', 'gif', 'video', 'sticker'];

function library(r: () => number, size: number): Meme[] {
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
  const word = () => Array.from({ length: 1 + Math.floor(r() * 4) }, () => pick(SYLLABLES)).join('');
  const words = (n: number, sep: string) => Array.from({ length: n }, word).join(sep);
  // A slug is often its title's words, as the core makes them (the index then leaves such a part
  // to its title word).
  const slug_of = (title: string) => (r() < 0.3 && title.trim() !== '' ? title.trim().split(/\s+/).join('-') : r() < 0.6 ? words(1 + Math.floor(r() * 3), '-') : '');
  return Array.from({ length: size }, () => {
    const title = r() < 0.8 ? (r() < 0.2 ? ' ' : '') + words(Math.floor(r() * 4), ' ').replace(/^./, (c) => c.toUpperCase()) : '';
    return meme({
      title,
      slug: slug_of(title),
      tags: [...new Set(Array.from({ length: Math.floor(r() * 4) }, word))].sort(),
      kind: pick(KINDS),
      template: r() < 0.2 ? '{}' : null,
      favorite: r() < 0.3,
      useCount: Math.floor(r() * 3),
      lastUsedAt: r() < 0.5 ? Math.floor(r() * 3) : null,
      ownerName: r() < 0.2 ? words(2, ' ') : null,
      foundText: r() < 0.4 ? words(3, r() < 0.5 ? ', ' : ' — ') : null,
    });
  });
}

function query(r: () => number, lib: Meme[]): string {
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
  const pieces: string[] = [];
  const n = 1 + Math.floor(r() * 3);
  for (let i = 0; i < n; i++) {
    const m = pick(lib);
    const x = r();
    if (x < 0.1) pieces.push(pick(['/g', '/T', '/f', '/s', '/p', '/v', '/q', '//']));
    else if (x < 0.2 && m.tags.length) pieces.push('#' + pick(m.tags).slice(0, 1 + Math.floor(r() * 3)));
    else if (x < 0.3) pieces.push(pick(['gif', 'pic', 'templates', 'video']));
    else if (x < 0.35 && m.slug.includes('-')) { // a piece of a slug across a "-"
      const at = m.slug.indexOf('-');
      pieces.push(m.slug.slice(Math.max(0, at - 1 - Math.floor(r() * 3)), at + 2 + Math.floor(r() * 3)).toLowerCase());
    }
    else {
      const src = pick([m.title, m.slug, m.foundText ?? '', m.tags.join(' '), m.ownerName ?? '']).toLowerCase();
      const parts = src.split(/[\s-]+/).filter(Boolean);
      let w = parts.length ? pick(parts) : pick(SYLLABLES);
      w = w.slice(0, 1 + Math.floor(r() * w.length + 1));
      if (r() < 0.3 && w.length > 3) { // a typo: swap, drop or change a letter
        const i = Math.floor(r() * (w.length - 1));
        w = r() < 0.5 ? w.slice(0, i) + w[i + 1] + w[i] + w.slice(i + 2) : w.slice(0, i) + 'x' + w.slice(i + 1);
      }
      pieces.push(w);
    }
  }
  return pieces.join(' ');
}

function visual_hits(r: () => number, lib: Meme[]) {
  if (r() >= 0.3) return null;
  // Mostly ordinary scores, now and then one too large to count into buckets.
  const score = () => (r() < 0.05 ? pick_of(r, [1e9, Infinity, NaN]) : r() * 2 - 0.5);
  return new Map(lib.filter(() => r() < 0.3).map((m) => [m.id, score()] as [string, number]));
}

function pick_of<T>(r: () => number, xs: T[]): T {
  return xs[Math.floor(r() * xs.length)];
}

/** A reload: new objects, some memes edited, some removed, some added. */
function reload(r: () => number, lib: Meme[]): Meme[] {
  const fresh = library(r, 10);
  return lib
    .filter(() => r() > 0.1)
    .map((m) => (r() < 0.2 ? { ...m, title: fresh[0].title, tags: fresh[1].tags, updatedAt: m.updatedAt + 1 } : { ...m }))
    .concat(fresh.slice(2));
}

// A seed takes under a second alone and many times that on a loaded two-core machine (the first
// one also pays for compiling the rankers): each gets a minute rather than the default 5 s.
const SEED_TIME_LIMIT_MS = 60_000;

describe('indexed ranker matches the reference', () => {
  const seeds = Array.from({ length: 40 }, (_, i) => 1000 + i);
  it.each(seeds)('seed %i', (seed) => {
    const r = rng(seed);
    // One index that keeps its postings long, one that builds them again at almost every change,
    // one that is made ready in slices before each round's queries.
    const indexes = [new SearchIndex(), new SearchIndex(0), new SearchIndex(0)];
    let lib = library(r, 60);
    const older: Meme[][] = [];
    for (let round = 0; round < 4; round++) {
      let slices = 0;
      while (!indexes[2].prepare(lib, 0)) slices++;
      expect(slices).toBeGreaterThan(0);
      for (let i = 0; i < 40; i++) {
        const text = query(r, lib);
        const hits = visual_hits(r, lib);
        const want = reference_rank(lib, text, hits).map((m) => m.id);
        for (const [n, index] of indexes.entries()) {
          const got = index.rank(lib, text, hits).map((m) => m.id);
          expect(got, `seed ${seed} round ${round} index ${n} query ${JSON.stringify(text)}`).toEqual(want);
        }
        if (i % 4 === 0) {
          // Typed one key at a time: each longer word may narrow what its shorter form found.
          for (let k = 1; k < text.length; k++) {
            const part = text.slice(0, k);
            const expected = reference_rank(lib, part, null).map((m) => m.id);
            for (const [n, index] of indexes.entries()) {
              expect(index.rank(lib, part, null).map((m) => m.id), `seed ${seed} round ${round} index ${n} typed ${JSON.stringify(part)}`).toEqual(expected);
            }
          }
        }
      }
      // A list from before the changes, ranked again from scratch: its memes kept their old texts.
      if (older.length > 0) {
        const old = pick_of(r, older);
        const text = query(r, old);
        const fresh = new SearchIndex();
        for (const index of [indexes[0], indexes[1], fresh]) {
          index.forgetWords();
          expect(index.rank(old, text, null).map((m) => m.id), `seed ${seed} old list ${JSON.stringify(text)}`).toEqual(reference_rank(old, text, null).map((m) => m.id));
        }
      }
      older.push(lib);
      lib = reload(r, lib);
      // Now and then a list that holds a meme twice.
      if (round === 2) lib = lib.concat(lib.slice(0, 3).map((m) => ({ ...m, title: m.title + ' again' })), lib.slice(3, 5));
    }
  }, SEED_TIME_LIMIT_MS);

  // A large library made ready a slice at a time, stopped anywhere in its steps (the memes, the
  // sort, the postings) by reloads and queries coming between the slices, as they do in a window.
  it.each([31, 32, 33])('made ready in slices with reloads and queries between them, seed %i', (seed) => {
    const r = rng(seed);
    const index = new SearchIndex(0);
    let lib = library(r, 10_000);
    const steps: string[] = [];
    for (let step = 0; step < 10; step++) {
      const slices = Math.floor(r() * 400);
      for (let k = 0; k < slices && !index.prepare(lib, 0); k++);
      steps.push(`${slices} slices`);
      const x = r();
      if (x < 0.4) {
        lib = reload(r, lib);
        steps.push('reload');
        continue;
      }
      const list = x < 0.7 ? lib : lib.filter((m) => m.favorite);
      const text = query(r, list);
      steps.push(`${list === lib ? 'library' : 'favourites'} ${JSON.stringify(text)}`);
      expect(index.rank(list, text, null).map((m) => m.id), `seed ${seed}: ${steps.join(', ')}`)
        .toEqual(reference_rank(list, text, null).map((m) => m.id));
    }
  }, SEED_TIME_LIMIT_MS);

  // A list read whole a slice at a time while the index is set anew between its slices (another
  // list asked for is far smaller than what the index holds): the slots read before are found
  // again, and the list ranks as the reference ranks it.
  it('reads a list in slices while the index is set anew between them', () => {
    const r = rng(77);
    const index = new SearchIndex(0);
    const view = library(r, 3000);
    const heard: string[] = [];
    while (!heard.includes('texts split')) expect(index.prepare(view, 0, (step) => heard.push(step))).toBe(false);
    const large = Array.from({ length: 201_000 }, () => meme({ title: '' }));
    index.rank(large, 'x', null);
    expect(index.rank([view[1]], 'a', null)).toHaveLength(reference_rank([view[1]], 'a', null).length);
    while (!index.prepare(view, 0, (step) => heard.push(step)));
    expect(heard.slice(0, 2)).toEqual(['texts split', 'list made']);
    for (const text of ['ca', 'a', query(r, view), query(r, view), query(r, view)]) {
      expect(index.rank(view, text, null).map((m) => m.id), JSON.stringify(text)).toEqual(reference_rank(view, text, null).map((m) => m.id));
    }
  });

  // Each step of a preparation in slices is told once as it ends, in order (the start-up trace
  // reads them), and the list is ready after the last.
  it('tells each step of a preparation in slices once, in order', () => {
    const lib = library(rng(5), 3000);
    const index = new SearchIndex();
    const heard: string[] = [];
    let slices = 0;
    while (!index.prepare(lib, 0, (step) => heard.push(step))) slices++;
    expect(slices).toBeGreaterThan(5);
    expect(heard).toEqual(['texts split', 'list made', 'words sorted', 'near words spelled out', 'letter pairs grouped', 'postings built', 'list read']);
    expect(index.rank(lib, 'ca', null).map((m) => m.id)).toEqual(reference_rank(lib, 'ca', null).map((m) => m.id));
  });

  // A library's records split ahead as its blocks come, stopped anywhere by the clock, then the
  // list made of them (some records of it replaced by edited ones, some never split ahead): the
  // ranking is the reference's, and the list's preparation builds only what was not split.
  it.each([41, 42, 43])('split ahead as its blocks come, seed %i', (seed) => {
    const r = rng(seed);
    const index = new SearchIndex();
    const lib = library(r, 3000);
    const blocks = [lib.slice(0, 1000), lib.slice(1000, 2500)];
    for (const block of blocks) {
      let at = 0;
      while (at < block.length) {
        const next = index.warm(block, at, r() < 0.5 ? -1 : performance.now() + 1);
        expect(next).toBeGreaterThan(at);
        at = next;
      }
    }
    const built = index.built;
    expect(built).toBe(2500);
    const list = lib.map((m, i) => (i % 97 === 0 ? { ...m, title: `${m.title} edited`, updatedAt: m.updatedAt + 1 } : m));
    while (!index.prepare(list, 0));
    expect(index.built - built).toBe(500 + list.filter((m, i) => i < 2500 && m !== lib[i]).length);
    for (let q = 0; q < 30; q++) {
      const text = query(r, list);
      expect(index.rank(list, text, null).map((m) => m.id), `seed ${seed} ${JSON.stringify(text)}`)
        .toEqual(reference_rank(list, text, null).map((m) => m.id));
    }
  }, SEED_TIME_LIMIT_MS);

  // Reloads as the library data makes them: the library patched with what changed, every record
  // that did not change the same object. After each patch the ranking is the reference's, and the
  // index built entries for the changed memes only.
  it.each([11, 12, 13, 14])('patched one change at a time, seed %i', (seed) => {
    const r = rng(seed);
    const index = new SearchIndex(4);
    let lib = library(r, 80);
    let version = 0;
    let held: BootstrapData = { memes: lib, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v0' };
    index.rank(lib, 'ca', null);
    for (let step = 0; step < 30; step++) {
      const fresh = library(r, 2);
      const x = r();
      const at = Math.floor(r() * lib.length);
      let memes: Meme[] = [], next: (string | null)[] = [], removed: string[] = [];
      if (x < 0.5 && lib.length) {
        const m = lib[at];
        memes = [{ ...m, title: fresh[0].title, tags: fresh[1].tags, updatedAt: m.updatedAt + 1 }];
        next = [lib[at + 1]?.id ?? null];
      } else if (x < 0.8) {
        memes = [fresh[0]];
        next = [lib[at]?.id ?? null];
      } else if (lib.length) {
        removed = [lib[at].id];
      }
      const patched = apply_library_changes(held, {
        since: held.version!, memes, next, removed, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: `v${++version}`,
      });
      expect(patched, `seed ${seed} step ${step}`).not.toBeNull();
      held = patched!;
      lib = held.memes;
      const built = index.built;
      for (let q = 0; q < 6; q++) {
        const text = query(r, lib);
        expect(index.rank(lib, text, null).map((m) => m.id), `seed ${seed} step ${step} ${JSON.stringify(text)}`)
          .toEqual(reference_rank(lib, text, null).map((m) => m.id));
      }
      expect(index.built - built, `seed ${seed} step ${step}: entries built`).toBe(memes.length);
    }
  }, SEED_TIME_LIMIT_MS);

  // Patches of a few changes at once, as the core sends them: edits, uses (which move memes in
  // the tie order), favourites, additions anywhere and deletions. After each, the library and a
  // small view of it rank as the reference does, the library's list was made from the one before,
  // and only memes whose texts changed were indexed again; a third index also ranks a list from a
  // few steps back, whose memes have other texts now. A failure names the seed and the steps.
  it.each([21, 22, 23, 24, 25, 26])('patched several changes at a time, seed %i', (seed) => {
    const r = rng(seed);
    const indexes = [new SearchIndex(4), new SearchIndex(0), new SearchIndex(4)];
    const OLDER = 2;
    let lib = library(r, 120);
    let version = 0;
    let held: BootstrapData = { memes: lib, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v0' };
    for (const index of indexes) index.rank(lib, 'ca', null);
    const steps: string[] = [];
    const older: Meme[][] = [];
    let clock = 10;
    for (let step = 0; step < 40; step++) {
      // The whole list the core would answer after this step's changes.
      const next = lib.slice();
      const changed = new Set<string>();
      const removed: string[] = [];
      let texts = 0;
      for (let c = 1 + Math.floor(r() * 4); c > 0; c--) {
        const x = r();
        const at = Math.floor(r() * next.length);
        const m = next[at];
        if (m && changed.has(m.id)) continue;
        if (x < 0.25 && m) {
          const fresh = library(r, 2);
          next[at] = { ...m, title: fresh[0].title, tags: fresh[1].tags, updatedAt: m.updatedAt + 1 };
          steps.push(`edit ${m.id}`);
          texts++;
        } else if (x < 0.5 && m) {
          next[at] = { ...m, useCount: m.useCount + 1, lastUsedAt: clock++ };
          steps.push(`use ${m.id}`);
        } else if (x < 0.6 && m) {
          next[at] = { ...m, favorite: !m.favorite };
          steps.push(`favourite ${m.id}`);
        } else if (x < 0.8 || !m) {
          const added = library(r, 1)[0];
          next.splice(at, 0, added);
          changed.add(added.id);
          steps.push(`add ${added.id} at ${at}`);
          texts++;
          continue;
        } else {
          next.splice(at, 1);
          removed.push(m.id);
          steps.push(`delete ${m.id}`);
        }
        changed.add(m.id);
      }
      const sent = next.flatMap((m, i) => (lib.includes(m) ? [] : [{ m, next: next[i + 1]?.id ?? null }]));
      const patched = apply_library_changes(held, {
        since: held.version!, memes: sent.map((x) => x.m), next: sent.map((x) => x.next), removed,
        mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: `v${++version}`,
      });
      const where = () => `seed ${seed} after ${steps.join(', ')}`;
      expect(patched, where()).not.toBeNull();
      expect(patched!.memes.map((m) => m.id), where()).toEqual(next.map((m) => m.id));
      older.push(lib);
      held = patched!;
      lib = held.memes;
      const view = lib.filter((m) => m.id.endsWith('7'));
      for (const [n, index] of indexes.entries()) {
        const built = index.built, made = index.patchedLists;
        const lists: [string, Meme[]][] = [['library', lib], ['view', view]];
        if (n === OLDER) lists.push(['older', older[Math.max(0, older.length - 3)]]);
        for (let q = 0; q < 6; q++) {
          const [name, list] = lists[q % lists.length];
          const text = query(r, list);
          const hits = visual_hits(r, list);
          expect(index.rank(list, text, hits).map((m) => m.id), `${where()}: index ${n}, ${name} ${JSON.stringify(text)}`)
            .toEqual(reference_rank(list, text, hits).map((m) => m.id));
        }
        expect(index.patchedLists - made, `${where()}: index ${n} made the library's list from the last`).toBe(1);
        if (n !== OLDER) expect(index.built - built, `${where()}: index ${n} entries built`).toBe(texts);
      }
    }
  }, SEED_TIME_LIMIT_MS);

  // The library as the core holds it, newest first with memes sharing a createdAt, and each step
  // one `library-changed` patch of the kinds the core sends: ingests (new memes on top), memes a
  // sync or import brings with older times (landing among memes of their time where the core
  // puts them), edits of every text the ranking reads, tag changes, memberships (which send the
  // binders too), uses, favourites, deletions, a sync's merge of two memes into one, and now and
  // then an import of many memes at once. After every step the library and its views, ranked by
  // indexes fed only these patches, rank every query of the set as the reference ranks the whole
  // list; a failure prints the seed and every change so far. Seeds 41 and 44 fail within their
  // first patches when the changes at one rank are applied out of order: they stay whatever else
  // this list becomes.
  const VIEWS: View[] = [{ kind: 'favorites' }, { kind: 'binder', id: 'b1' }, { kind: 'type', type: 'gif' }];
  it.each([41, 42, 43, 44, 45, 46])('patched as the core sends changes, seed %i', (seed) => {
    const r = rng(seed);
    const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
    // Times from a narrow range, so that runs of memes made at the same time are common.
    const timed = (m: Meme, at: number) => ({ ...m, createdAt: at, updatedAt: at });
    let clock = 400;
    let lib = library(r, 150).map((m) => timed(m, Math.floor(r() * 300)));
    lib.sort((a, b) => b.createdAt - a.createdAt);
    // The core's place for a meme of time c: anywhere among the memes of its time.
    const landing = (list: Meme[], c: number) => {
      let from = 0;
      while (from < list.length && list[from].createdAt > c) from++;
      let to = from;
      while (to < list.length && list[to].createdAt === c) to++;
      return from + Math.floor(r() * (to - from + 1));
    };
    const indexes = [new SearchIndex(4), new SearchIndex(0), new SearchIndex(4)];
    const PREPARED = 2;
    const queries = Array.from({ length: 10 }, () => query(r, lib));
    for (const index of indexes) index.rank(lib, 'ca', null);
    let version = 0;
    let held: BootstrapData = { memes: lib, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v0' };
    const steps: string[] = [];
    for (let step = 0; step < 30; step++) {
      const next = lib.slice();
      const touched = new Set<string>();
      const removed: string[] = [];
      let binders = false;
      const edit = (at: number, over: Partial<Meme>, bump = true) => {
        const m = next[at];
        next[at] = { ...m, ...over, updatedAt: bump ? m.updatedAt + 1 : m.updatedAt };
        touched.add(m.id);
      };
      const add = (m: Meme, c: number) => {
        const added = timed(m, c);
        const at = landing(next, c);
        next.splice(at, 0, added);
        touched.add(added.id);
        return `${added.id} at ${at} (time ${c})`;
      };
      const burst = r() < 0.08;
      for (let c = burst ? 20 + Math.floor(r() * 30) : 1 + Math.floor(r() * 4); c > 0; c--) {
        const at = Math.floor(r() * next.length);
        const m: Meme | undefined = next[at];
        const x = burst ? 0.1 : r();
        if (m && touched.has(m.id) && x >= 0.2) continue;
        const fresh = library(r, 3);
        if (x < 0.1 || !m) steps.push(`ingest ${add(fresh[0], clock++)}`);
        else if (x < 0.2) steps.push(`synced ${add(fresh[0], Math.floor(r() * 300))}`);
        else if (x < 0.35) {
          const field = pick(['title', 'slug', 'foundText', 'ownerName', 'kind', 'template'] as const);
          edit(at, { [field]: fresh[1][field] });
          steps.push(`edit ${field} of ${m.id}`);
        } else if (x < 0.45) {
          const tags = r() < 0.5 ? [...new Set([...m.tags, ...fresh[2].tags])].sort() : m.tags.filter(() => r() < 0.5);
          edit(at, { tags }, r() < 0.5);
          steps.push(`tags of ${m.id}`);
        } else if (x < 0.55) {
          const b = pick(['b1', 'b2']);
          edit(at, { binders: m.binders.includes(b) ? m.binders.filter((y) => y !== b) : [...m.binders, b] });
          binders = true;
          steps.push(`membership ${b} of ${m.id}`);
        } else if (x < 0.67) {
          edit(at, { useCount: m.useCount + 1, lastUsedAt: clock++ }, false);
          steps.push(`use ${m.id}`);
        } else if (x < 0.77) {
          edit(at, { favorite: !m.favorite });
          steps.push(`favourite ${m.id}`);
        } else if (x < 0.9) {
          next.splice(at, 1);
          removed.push(m.id);
          touched.add(m.id);
          steps.push(`delete ${m.id}`);
        } else {
          // A merge: the other meme's tags join this one's and the other goes.
          const j = next.findIndex((o) => o !== m && !touched.has(o.id));
          if (j < 0) continue;
          const other = next[j];
          edit(at, { tags: [...new Set([...m.tags, ...other.tags])].sort() });
          next.splice(j, 1);
          removed.push(other.id);
          touched.add(other.id);
          steps.push(`merge ${other.id} into ${m.id}`);
        }
      }
      if (burst) steps.push('(one import)');
      const sent = next.flatMap((m, i) => (lib.includes(m) ? [] : [{ m, next: next[i + 1]?.id ?? null }]));
      const patched = apply_library_changes(held, {
        since: held.version!, memes: sent.map((s) => s.m), next: sent.map((s) => s.next), removed,
        binders: binders ? [] : undefined, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: `v${++version}`,
      });
      const where = () => `seed ${seed} after ${steps.length} changes: ${steps.join(', ')}`;
      expect(patched, where()).not.toBeNull();
      expect(patched!.memes.map((m) => m.id), where()).toEqual(next.map((m) => m.id));
      // Changes that only sent memes as the list holds them keep the list: nothing to patch.
      const same_list = patched!.memes === held.memes;
      held = patched!;
      lib = held.memes;
      const asked = [...queries, ...Array.from({ length: 3 }, () => query(r, lib))];
      for (const [n, index] of indexes.entries()) {
        if (n === PREPARED) while (!index.prepare(lib, 0));
        const made = index.patchedLists, byTimes = list_patches.byTimes;
        for (const [name, list] of [['library', lib], ...VIEWS.map((v) => [v.kind, filter_view(lib, v)])] as [string, Meme[]][]) {
          for (const text of asked) {
            expect(index.rank(list, text, null).map((m) => m.id), `${where()}: index ${n}, ${name} ${JSON.stringify(text)}`)
              .toEqual(reference_rank(list, text, null).map((m) => m.id));
          }
        }
        if (!burst && !same_list && n !== PREPARED) {
          expect(index.patchedLists - made, `${where()}: index ${n} made the library's list from the last`).toBeGreaterThanOrEqual(1);
          expect(list_patches.byTimes - byTimes, `${where()}: index ${n} placed the changes by their times`).toBeGreaterThanOrEqual(1);
        }
      }
    }
  }, SEED_TIME_LIMIT_MS);

  // A query that every meme meets alike answers with the list's tie order itself, lent rather
  // than copied (the same array for two such queries). The answers given out stay as they were
  // while later patches move memes in the tie order (uses), add memes on top and mark
  // favourites, and each answer after a patch is the reference's.
  it.each([
    ['one word', 'meme', 'mem'],
    ['a letter', 'm', 'meme'],
    ['two words', 'meme num', 'meme numb'],
  ])('an answer that every meme meets alike stays as given through patches (%s)', (_, text, alike) => {
    const r = rng(3);
    const numbered = (i: number, over: Partial<Meme> = {}) =>
      meme({ title: `Meme number ${i}`, slug: `meme-number-${i}`, createdAt: 1000 + i, updatedAt: 1000 + i, ...over });
    // Newest first, with uses, so that the tie order is not the list's.
    let lib = Array.from({ length: 40 }, (_, i) => numbered(39 - i, { useCount: Math.floor(r() * 3), lastUsedAt: r() < 0.5 ? Math.floor(r() * 9) : null }));
    let held: BootstrapData = { memes: lib, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v0' };
    const index = new SearchIndex(4);
    const ids = (ms: Meme[]) => ms.map((m) => m.id);
    const given: [Meme[], string[]][] = [];
    let clock = 100;
    for (let step = 0; step < 12; step++) {
      const answer = index.rank(lib, text, null);
      expect(ids(answer), `step ${step}`).toEqual(ids(reference_rank(lib, text, null)));
      expect(index.rank(lib, alike, null), `step ${step}: the tie order lent`).toBe(answer);
      given.push([answer, ids(answer)]);
      const at = Math.floor(r() * lib.length);
      const m = lib[at];
      const kind = step % 3;
      const changed = kind === 0 ? { ...m, useCount: m.useCount + 1, lastUsedAt: clock++ }
        : kind === 1 ? numbered(40 + step) : { ...m, favorite: !m.favorite, updatedAt: m.updatedAt + 1 };
      const next = kind === 1 ? lib[0].id : lib[at + 1]?.id ?? null;
      const patched = apply_library_changes(held, {
        since: held.version!, memes: [changed], next: [next], removed: [], mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: `v${step + 1}`,
      });
      expect(patched, `step ${step}`).not.toBeNull();
      held = patched!;
      lib = held.memes;
      for (const [k, [a, was]] of given.entries()) expect(ids(a), `step ${step}: answer ${k} as given`).toEqual(was);
    }
    // Every list ranked after the first was made from the one before.
    expect(index.patchedLists).toBe(11);
  });

  it('keeps unchanged memes across a reload', () => {
    const index = new SearchIndex();
    const lib = library(rng(7), 50);
    index.rank(lib, 'cat', null);
    const built = index.built;
    index.rank(lib.map((m) => ({ ...m })), 'cat', null);
    expect(index.built).toBe(built);
    const edited = lib.map((m, i) => (i === 0 ? { ...m, title: 'changed', updatedAt: m.updatedAt + 1 } : m));
    index.rank(edited, 'cat', null);
    expect(index.built).toBe(built + 1);
  });
});
