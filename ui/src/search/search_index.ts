// The ranking the windows use: the same rules as the reference ranker, made fast for large
// libraries. Each meme's texts are lower-cased and split once and kept across reloads (by id,
// `updatedAt` and the fields the score reads); every distinct text becomes a token of one
// vocabulary, and a query word's tests (equal, prefix, contains, near match) are worked out at
// most once per distinct token and kept while the user types.

import type { Meme } from '../bridge/types';
import { code_points, near_candidate } from './edit_distance';
import { compare_rank, found_words, has_template, slug_parts, title_words, visual_points } from './meme_text';
import { parse_search_query, query_is_empty } from './query';
import { passes_filters, type VisualHits } from './reference_ranker';

interface Entry {
  src: Meme;
  updatedAt: number;
  title: string;
  slug: string;
  ownerName: string | null;
  foundText: string | null;
  kind: string;
  template: string | null;
  tags: string[];
  slugId: number;
  titleId: number;
  ownerId: number;
  foundNonEmpty: boolean;
  titleWordIds: Int32Array;
  tagIds: Int32Array;
  /** Slug, slug parts, title words, tags and found words: what the near match looks at. */
  nearIds: Int32Array;
  foundIds: Int32Array;
}

const BASIC = 1, EQ = 2, PREFIX = 4, CONTAINS_DONE = 8, CONTAINS = 16, NEAR_DONE = 32, NEAR = 64;

class Probe {
  flags: Uint8Array;
  readonly cps: number[];
  readonly nearPossible: boolean;
  constructor(readonly word: string, size: number) {
    this.flags = new Uint8Array(Math.max(16, size));
    this.cps = code_points(word);
    this.nearPossible = this.cps.length >= 4;
  }
  private grow(id: number) {
    if (id < this.flags.length) return;
    const next = new Uint8Array(Math.max(id + 1, this.flags.length * 2));
    next.set(this.flags);
    this.flags = next;
  }
  basic(id: number, strs: string[]): number {
    this.grow(id);
    let f = this.flags[id];
    if (!(f & BASIC)) {
      const s = strs[id];
      f |= BASIC | (s === this.word ? EQ | PREFIX : s.startsWith(this.word) ? PREFIX : 0);
      this.flags[id] = f;
    }
    return f;
  }
  contains(id: number, strs: string[]): boolean {
    this.grow(id);
    let f = this.flags[id];
    if (!(f & CONTAINS_DONE)) {
      f |= CONTAINS_DONE | (strs[id].includes(this.word) ? CONTAINS : 0);
      this.flags[id] = f;
    }
    return (f & CONTAINS) !== 0;
  }
  near(id: number, vocab: Vocabulary): boolean {
    this.grow(id);
    let f = this.flags[id];
    if (!(f & NEAR_DONE)) {
      f |= NEAR_DONE | (near_candidate(this.cps, vocab.codePoints(id)) ? NEAR : 0);
      this.flags[id] = f;
    }
    return (f & NEAR) !== 0;
  }
}

class Vocabulary {
  readonly ids = new Map<string, number>();
  readonly strs: string[] = [];
  private cps: (number[] | undefined)[] = [];
  id(s: string): number {
    let id = this.ids.get(s);
    if (id === undefined) {
      id = this.strs.length;
      this.strs.push(s);
      this.ids.set(s, id);
    }
    return id;
  }
  codePoints(id: number): number[] {
    let c = this.cps[id];
    if (!c) {
      c = code_points(this.strs[id]);
      this.cps[id] = c;
    }
    return c;
  }
  get size() {
    return this.strs.length;
  }
}

function same_tags(a: string[], b: string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

const PROBE_CACHE = 64;

export class SearchIndex {
  private vocab = new Vocabulary();
  private byId = new Map<string, Entry>();
  private lists = new WeakMap<Meme[], Entry[]>();
  private probes = new Map<string, Probe>();
  /** Counts how many entries were built from scratch (for tests and the benchmark). */
  built = 0;

  private reset() {
    this.vocab = new Vocabulary();
    this.byId = new Map();
    this.lists = new WeakMap();
    this.probes = new Map();
  }

  private fresh(e: Entry, m: Meme): boolean {
    return (
      e.updatedAt === m.updatedAt && e.title === m.title && e.slug === m.slug &&
      e.ownerName === m.ownerName && e.foundText === m.foundText && e.kind === m.kind &&
      e.template === m.template && same_tags(e.tags, m.tags)
    );
  }

  private build(m: Meme): Entry {
    this.built++;
    const v = this.vocab;
    const title = m.title.toLowerCase();
    const slug = m.slug.toLowerCase();
    const found = (m.foundText ?? '').toLowerCase();
    const tw = title_words(title).map((w) => v.id(w));
    const tags = m.tags.map((t) => v.id(t));
    const fw = found_words(found).map((w) => v.id(w));
    const slugId = v.id(slug);
    const near = [slugId, ...slug_parts(slug).map((p) => v.id(p)), ...tw, ...tags, ...fw];
    return {
      src: m, updatedAt: m.updatedAt, title: m.title, slug: m.slug, ownerName: m.ownerName,
      foundText: m.foundText, kind: m.kind, template: m.template, tags: m.tags,
      slugId, titleId: v.id(title), ownerId: v.id((m.ownerName ?? '').toLowerCase()),
      foundNonEmpty: found !== '', titleWordIds: Int32Array.from(tw), tagIds: Int32Array.from(tags),
      nearIds: Int32Array.from(new Set(near)), foundIds: Int32Array.from(fw),
    };
  }

  /** The entries of a list of memes, reusing what earlier lists built. */
  entries(memes: Meme[]): Entry[] {
    const cached = this.lists.get(memes);
    if (cached) return cached;
    if (this.vocab.size > 400_000 + 16 * memes.length) this.reset();
    const out = new Array<Entry>(memes.length);
    for (let i = 0; i < memes.length; i++) {
      const m = memes[i];
      let e = this.byId.get(m.id);
      if (!e || (e.src !== m && !this.fresh(e, m))) {
        e = this.build(m);
        this.byId.set(m.id, e);
      } else {
        e.src = m;
      }
      out[i] = e;
    }
    this.lists.set(memes, out);
    return out;
  }

  /** Drops what was worked out for earlier query words (the benchmark measures cold words). */
  forgetWords() {
    this.probes = new Map();
  }

  private probe(word: string): Probe {
    let p = this.probes.get(word);
    if (p) {
      this.probes.delete(word);
      this.probes.set(word, p);
      return p;
    }
    p = new Probe(word, this.vocab.size);
    this.probes.set(word, p);
    if (this.probes.size > PROBE_CACHE) this.probes.delete(this.probes.keys().next().value!);
    return p;
  }

  private scoreWord(e: Entry, p: Probe, kindPrefix: (k: string) => boolean, templ: boolean): number {
    const s = this.vocab.strs;
    const slug = p.basic(e.slugId, s);
    if (slug & EQ) return 100;
    if (slug & PREFIX) return 60;
    if (p.basic(e.titleId, s) & PREFIX) return 55;
    const tw = e.titleWordIds;
    for (let i = 0; i < tw.length; i++) if (p.basic(tw[i], s) & PREFIX) return 40;
    const tags = e.tagIds;
    let tagPrefix = false;
    for (let i = 0; i < tags.length; i++) {
      const f = p.basic(tags[i], s);
      if (f & EQ) return 45;
      if (f & PREFIX) tagPrefix = true;
    }
    if (tagPrefix) return 30;
    if (p.contains(e.slugId, s) || p.contains(e.titleId, s)) return 20;
    for (let i = 0; i < tags.length; i++) if (p.contains(tags[i], s)) return 15;
    if (e.foundNonEmpty) {
      const fw = e.foundIds;
      for (let i = 0; i < fw.length; i++) if (p.basic(fw[i], s) & PREFIX) return 12;
    }
    if (p.basic(e.ownerId, s) & PREFIX) return 10;
    if (kindPrefix(e.kind) || (templ && has_template(e))) return 8;
    if (p.nearPossible) {
      const n = e.nearIds;
      for (let i = 0; i < n.length; i++) if (p.near(n[i], this.vocab)) return 6;
    }
    return -1;
  }

  rank(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
    const q = parse_search_query(text);
    if (query_is_empty(q)) return memes;
    const entries = this.entries(memes);
    const probes = q.words.map((w) => this.probe(w));
    const kindTests = q.words.map((w) => {
      const yes = new Set(['image', 'gif', 'video', 'sticker'].filter((k) => k.startsWith(w)));
      return (k: string) => yes.has(k);
    });
    const templ = q.words.map((w) => w.startsWith('templ'));
    const filtering = q.favorite || q.kinds.length > 0 || q.tags.length > 0;
    const kept: { m: Meme; score: number; useCount: number; lastUsedAt: number | null }[] = [];
    for (let i = 0; i < entries.length; i++) {
      const e = entries[i];
      const m = e.src;
      if (filtering && !passes_filters(m, q)) continue;
      let score = 0;
      for (let j = 0; j < probes.length; j++) {
        const s = this.scoreWord(e, probes[j], kindTests[j], templ[j]);
        if (s < 0) {
          score = visual_points(hits?.get(m.id));
          break;
        }
        score += s;
      }
      if (score >= 0) kept.push({ m, score, useCount: m.useCount, lastUsedAt: m.lastUsedAt });
    }
    kept.sort(compare_rank);
    return kept.map((k) => k.m);
  }
}
