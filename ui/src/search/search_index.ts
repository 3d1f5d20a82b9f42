// The ranking the windows use: the same rules as the reference ranker, made fast for large
// libraries.
//
// Each meme's texts are lower-cased and split once and kept across reloads (by id, `updatedAt`
// and the fields the score reads). Every distinct text becomes a token of one vocabulary,
// remembering in which roles it is used (slug, title, title word, tag, ...). A query word is
// tested once per distinct token in one tight pass (equal, prefix, contains, near match, each
// only where some role needs it), and a meme's score for the word is then the first rule that
// holds, found by table look-ups over its tokens. Scores are bucketed instead of sorted.

import type { Meme } from '../bridge/types';
import { code_points, near_candidate } from './edit_distance';
import { found_words, has_template, slug_parts, title_words, visual_points } from './meme_text';
import { parse_search_query, query_is_empty } from './query';
import { passes_filters, type VisualHits } from './reference_ranker';

// Roles of a token inside a meme.
const SLUG = 0, TITLE = 1, TWORD = 2, TAG = 3, FOUND = 4, SPART = 5, OWNER = 6;
const ROLE_BITS = 3;

// What a query word does to a token.
const EQ = 1, PREFIX = 2, CONTAINS = 4, NEAR = 8;

// Rules in the order they are tried; a meme's word score is the first that holds.
const RULE_SCORE = [100, 60, 55, 40, 45, 30, 20, 15, 12, 10, 8, 6];
const NONE = RULE_SCORE.length;
const KIND_RULE = 10;

/** For each role and flag set, the first rule that the token satisfies in that role. */
const RULE_OF: Uint8Array[] = (() => {
  const tables: Uint8Array[] = [];
  for (let role = 0; role <= OWNER; role++) {
    const t = new Uint8Array(16);
    for (let f = 0; f < 16; f++) {
      const rules: number[] = [];
      const eq = (f & EQ) !== 0, pre = (f & PREFIX) !== 0, con = (f & CONTAINS) !== 0, near = (f & NEAR) !== 0;
      if (role === SLUG) { if (eq) rules.push(0); if (pre) rules.push(1); if (con) rules.push(6); if (near) rules.push(11); }
      if (role === TITLE) { if (pre) rules.push(2); if (con) rules.push(6); }
      if (role === TWORD) { if (pre) rules.push(3); if (near) rules.push(11); }
      if (role === TAG) { if (eq) rules.push(4); if (pre) rules.push(5); if (con) rules.push(7); if (near) rules.push(11); }
      if (role === FOUND) { if (pre) rules.push(8); if (near) rules.push(11); }
      if (role === SPART) { if (near) rules.push(11); }
      if (role === OWNER) { if (pre) rules.push(9); }
      t[f] = rules.length ? Math.min(...rules) : NONE;
    }
    tables.push(t);
  }
  return tables;
})();

const NEEDS_CONTAINS = (1 << SLUG) | (1 << TITLE) | (1 << TAG);
const NEEDS_NEAR = (1 << SLUG) | (1 << SPART) | (1 << TWORD) | (1 << TAG) | (1 << FOUND);

const KINDS = ['image', 'gif', 'video', 'sticker'] as const;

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
  kindCode: number;
  templ: boolean;
  /** The other tokens, each (token id << ROLE_BITS) | role. */
  pairs: Int32Array;
}

class Vocabulary {
  readonly ids = new Map<string, number>();
  readonly strs: string[] = [];
  roles = new Uint8Array(1024);
  cpLen = new Int32Array(1024);
  private cps: (number[] | undefined)[] = [];
  /** Changes whenever a token that probes already looked at gains a role. */
  version = 0;
  /** How many tokens some probe has looked at. */
  probed = 0;

  id(s: string, role: number): number {
    let id = this.ids.get(s);
    if (id === undefined) {
      id = this.strs.length;
      this.strs.push(s);
      this.ids.set(s, id);
      if (id >= this.roles.length) {
        const r = new Uint8Array(this.roles.length * 2);
        r.set(this.roles);
        this.roles = r;
        const c = new Int32Array(this.cpLen.length * 2);
        c.set(this.cpLen);
        this.cpLen = c;
      }
      let n = 0;
      for (const _ of s) n++;
      this.cpLen[id] = n;
    }
    const bit = 1 << role;
    if (!(this.roles[id] & bit)) {
      // Probes skipped tests that no role of this token needed; a new role needs them again.
      if (id < this.probed) this.version++;
      this.roles[id] |= bit;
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

/** A query word's flags for every token of the vocabulary, extended as the vocabulary grows. */
class Probe {
  flags = new Uint8Array(0);
  done = 0;
  readonly cps: number[];
  readonly kindRule: Uint8Array;
  constructor(readonly word: string) {
    this.cps = code_points(word);
    const templ = word.startsWith('templ');
    // Per kind code (and +4 for "has a template"): whether the kind rule holds.
    this.kindRule = new Uint8Array(8);
    for (let k = 0; k < 4; k++) {
      this.kindRule[k] = KINDS[k].startsWith(word) ? KIND_RULE : NONE;
      this.kindRule[k + 4] = KINDS[k].startsWith(word) || templ ? KIND_RULE : NONE;
    }
  }
  private version = -1;
  /** How many tokens the word does anything to; none means only the kind rule can hold. */
  matched = 0;
  extend(v: Vocabulary) {
    if (this.version !== v.version) {
      this.version = v.version;
      this.done = 0;
      this.matched = 0;
    }
    const n = v.size;
    if (v.probed < n) v.probed = n;
    if (this.done >= n) return;
    if (this.flags.length < n) {
      const f = new Uint8Array(Math.max(n, this.flags.length * 2));
      f.set(this.flags);
      this.flags = f;
    }
    const w = this.word;
    const wl = this.cps.length;
    const nearOk = wl >= 4;
    const k = wl >= 7 ? 2 : 1;
    const minLen = Math.max(4, wl - 1);
    const strs = v.strs, roles = v.roles, cpLen = v.cpLen, flags = this.flags;
    for (let id = this.done; id < n; id++) {
      const s = strs[id];
      const r = roles[id];
      let f = 0;
      if (s.startsWith(w)) f = s.length === w.length ? EQ | PREFIX | CONTAINS : PREFIX | CONTAINS;
      else if (r & NEEDS_CONTAINS && s.includes(w)) f = CONTAINS;
      if (nearOk && r & NEEDS_NEAR) {
        const cl = cpLen[id];
        if (cl >= minLen && (cl <= wl + k || wl >= 6) && near_candidate(this.cps, v.codePoints(id))) f |= NEAR;
      }
      flags[id] = f;
      if (f) this.matched++;
    }
    this.done = n;
  }
}

function same_tags(a: string[], b: string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

const PROBE_CACHE = 32;

/** A list's entries laid out flat, so the ranking loop reads typed arrays only. */
interface FlatList {
  entries: Entry[];
  /** Per meme: slug, title and owner token ids and the kind code. */
  head: Int32Array;
  /** Per meme: where its pairs start in `pairs` (one more entry at the end). */
  off: Int32Array;
  pairs: Int32Array;
  /** The list's memes ordered by use count, then last use, then place (made when first needed). */
  byTie?: Int32Array;
  tieRank?: Int32Array;
}

function tie_order(list: FlatList) {
  if (list.byTie) return;
  const e = list.entries;
  const n = e.length;
  const idx = Array.from({ length: n }, (_, i) => i);
  let plain = true;
  for (let i = 0; i < n && plain; i++) if (e[i].src.useCount !== 0 || (e[i].src.lastUsedAt ?? 0) !== 0) plain = false;
  if (!plain) {
    idx.sort((x, y) => {
      const a = e[x].src, c = e[y].src;
      return c.useCount - a.useCount || (c.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) || x - y;
    });
  }
  list.byTie = Int32Array.from(idx);
  list.tieRank = new Int32Array(n);
  for (let r = 0; r < n; r++) list.tieRank[list.byTie[r]] = r;
}

function flatten(entries: Entry[]): FlatList {
  const n = entries.length;
  const head = new Int32Array(n * 4);
  const off = new Int32Array(n + 1);
  let total = 0;
  for (let i = 0; i < n; i++) total += entries[i].pairs.length;
  const pairs = new Int32Array(total);
  let at = 0;
  for (let i = 0; i < n; i++) {
    const e = entries[i];
    head[i * 4] = e.slugId;
    head[i * 4 + 1] = e.titleId;
    head[i * 4 + 2] = e.ownerId;
    head[i * 4 + 3] = e.kindCode;
    off[i] = at;
    pairs.set(e.pairs, at);
    at += e.pairs.length;
  }
  off[n] = at;
  return { entries, head, off, pairs };
}

export class SearchIndex {
  private vocab = new Vocabulary();
  private byId = new Map<string, Entry>();
  private lists = new WeakMap<Meme[], FlatList>();
  private probes = new Map<string, Probe>();
  /** How many entries were built from scratch (for tests and the benchmark). */
  built = 0;

  private reset() {
    this.vocab = new Vocabulary();
    this.byId = new Map();
    this.lists = new WeakMap();
    this.probes = new Map();
  }

  /** Drops what was worked out for earlier query words (the benchmark measures cold words). */
  forgetWords() {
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
    const pairs: number[] = [];
    const add = (s: string, role: number) => pairs.push((v.id(s, role) << ROLE_BITS) | role);
    for (const w of title_words(title)) add(w, TWORD);
    for (const t of m.tags) add(t, TAG);
    for (const w of found_words(found)) add(w, FOUND);
    for (const p of slug_parts(slug)) add(p, SPART);
    return {
      src: m, updatedAt: m.updatedAt, title: m.title, slug: m.slug, ownerName: m.ownerName,
      foundText: m.foundText, kind: m.kind, template: m.template, tags: m.tags,
      slugId: v.id(slug, SLUG), titleId: v.id(title, TITLE), ownerId: v.id((m.ownerName ?? '').toLowerCase(), OWNER),
      kindCode: Math.max(0, KINDS.indexOf(m.kind as (typeof KINDS)[number])) + (has_template(m) ? 4 : 0),
      templ: has_template(m),
      pairs: Int32Array.from(new Set(pairs)),
    };
  }

  /** The entries of a list of memes, reusing what earlier lists built. */
  entries(memes: Meme[]): Entry[] {
    return this.list(memes).entries;
  }

  private list(memes: Meme[]): FlatList {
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
    const flat = flatten(out);
    this.lists.set(memes, flat);
    return flat;
  }

  private probe(word: string): Probe {
    let p = this.probes.get(word);
    if (p) {
      this.probes.delete(word);
    } else {
      p = new Probe(word);
      if (this.probes.size >= PROBE_CACHE) this.probes.delete(this.probes.keys().next().value!);
    }
    this.probes.set(word, p);
    p.extend(this.vocab);
    return p;
  }

  rank(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
    const q = parse_search_query(text);
    if (query_is_empty(q)) return memes;
    const list = this.list(memes);
    const { entries, head, off, pairs } = list;
    const probes = q.words.map((w) => this.probe(w));
    const filtering = q.favorite || q.kinds.length > 0 || q.tags.length > 0;
    const n = entries.length;
    const scores = new Float64Array(n);
    const keep = new Uint8Array(n);
    const slugT = RULE_OF[SLUG], titleT = RULE_OF[TITLE], ownerT = RULE_OF[OWNER];
    // A word that touches no token can only hold through the kind rule.
    const kindOnly = probes.map((p) => p.matched === 0);
    // Kind and favourite filters read the flat layout; tag filters go through the plain test.
    let kindMask = 0;
    for (const k of q.kinds) {
      if (k === 'template') for (let c = 4; c < 8; c++) kindMask |= 1 << c;
      else {
        const c = KINDS.indexOf(k);
        kindMask |= (1 << c) | (1 << (c + 4));
      }
    }
    const tagFilter = q.tags.length > 0;
    for (let i = 0; i < n; i++) {
      if (filtering) {
        if (kindMask && !(kindMask & (1 << head[i * 4 + 3]))) continue;
        if (q.favorite && !entries[i].src.favorite) continue;
        if (tagFilter && !passes_filters(entries[i].src, q)) continue;
      }
      const h = i * 4;
      let score = 0;
      for (let j = 0; j < probes.length; j++) {
        const p = probes[j];
        let best = p.kindRule[head[h + 3]];
        if (!kindOnly[j]) {
          const f = p.flags;
          let r = slugT[f[head[h]]];
          if (r < best) best = r;
          if (best > 0) {
            r = titleT[f[head[h + 1]]];
            if (r < best) best = r;
            r = ownerT[f[head[h + 2]]];
            if (r < best) best = r;
            for (let x = off[i], end = off[i + 1]; x < end && best > 1; x++) {
              const pr = pairs[x];
              r = RULE_OF[pr & 7][f[pr >> ROLE_BITS]];
              if (r < best) best = r;
            }
          }
        }
        if (best === NONE) {
          score = hits ? visual_points(hits.get(entries[i].src.id)) : -1;
          break;
        }
        score += RULE_SCORE[best];
      }
      if (score >= 0) {
        scores[i] = score;
        keep[i] = 1;
      }
    }
    return ordered(list, scores, keep);
  }
}

/** Highest score first, then use count, then last use; equal memes keep the given order. */
function ordered(list: FlatList, scores: Float64Array, keep: Uint8Array): Meme[] {
  const entries = list.entries;
  const n = entries.length;
  const buckets = new Map<number, number>();
  let kept = 0;
  for (let i = 0; i < n; i++) {
    if (!keep[i]) continue;
    kept++;
    buckets.set(scores[i], (buckets.get(scores[i]) ?? 0) + 1);
  }
  if (kept === 0) return [];
  tie_order(list);
  const byTie = list.byTie!, tieRank = list.tieRank!;
  // Each score's memes as tie ranks in one typed array, score by score, then sorted natively.
  const order = [...buckets.keys()].sort((a, b) => b - a);
  const start = new Map<number, number>();
  let at = 0;
  for (const sc of order) {
    start.set(sc, at);
    at += buckets.get(sc)!;
  }
  const ranks = new Int32Array(kept);
  const fill = new Map(start);
  for (let i = 0; i < n; i++) {
    if (!keep[i]) continue;
    const p = fill.get(scores[i])!;
    ranks[p] = tieRank[i];
    fill.set(scores[i], p + 1);
  }
  const out = new Array<Meme>(kept);
  for (const sc of order) {
    const from = start.get(sc)!;
    const part = ranks.subarray(from, from + buckets.get(sc)!);
    part.sort();
    for (let k = 0; k < part.length; k++) out[from + k] = entries[byTie[part[k]]].src;
  }
  return out;
}
