// The ranking the windows use: the same rules as the reference ranker, made fast for large
// libraries.
//
// Each meme's texts are lower-cased and split once into tokens of one vocabulary (see
// vocabulary.ts), each with its role in the meme, and kept across reloads (by id, `updatedAt`
// and the fields the score reads). A meme's tokens live in a slot of one flat pool; an edited
// meme gets a new slot. Posting lists (token -> the slots and roles it appears in) are built in
// one go and rebuilt only when many slots have come or gone since; memes in newer slots are
// read through their own tokens instead. A query word is worked out against the vocabulary once
// (word_probe.ts); each token it touches then lowers, through its postings, the best rule of the
// memes holding it. One-letter words, which touch most memes, read each meme's rule for that
// letter, worked out when it was indexed (letter_summary.ts). A word's rules are kept by slot,
// so a list needs no table of where each slot sits in it. A list is held in tie order
// (ranked_list.ts: one a patch made is made from the list before), so scores are counted into
// buckets walking it and nothing is sorted per keystroke. A single word with no filters counts
// its memes per rule, and several words with none per score, then fill the answer, made once at
// its length, in one pass (an array of tens of thousands of memes is costly: its memory is new
// each time); an answer that is the tie order itself is the list's own array, lent.

import type { Meme } from '../bridge/types';
import { found_words, has_template, title_word_places, visual_points } from './meme_text';
import { parse_search_query, query_is_empty, type ParsedQuery } from './query';
import type { VisualHits } from './reference_ranker';
import { letter_index, LetterRules } from './letter_summary';
import { ListRead, meme_at, patched_list, type MemeCodes, type RankedList as List } from './ranked_list';
import { list_change } from '../lib/list_changes';
import { StringTable } from './string_table';
import { CONTAINS, EQ, NEAR, PREFIX, WordProber, type WordProbe } from './word_probe';
import { cut, FOUND, IntList, more_room, OWNER, ROLE_BITS, SLUG, SPART, TAG, TFIRST, TWORD, Vocabulary } from './vocabulary';

// Rules in the order they are tried; a meme's word score is the first that holds.
const RULE_SCORE = Int32Array.of(100, 60, 55, 40, 45, 30, 20, 15, 12, 10, 8, 6);
const NONE = RULE_SCORE.length;
const KIND_RULE = 10;
const ROLE_MASK = (1 << ROLE_BITS) - 1;
/** Roles in which a token that only contains the word meets a rule. */
const CONTAINS_COUNTS = (1 << SLUG) | (1 << TWORD) | (1 << TAG) | (1 << SPART);
/** How many words' rules by slot are kept for the keystrokes after them. */
const WORDS_KEPT = 4;
/** Scores up to this are ordered by counting. */
const MAX_COUNTED = 1 << 16;
/** The rules by their scores, highest first (no two rules score the same). */
const BY_SCORE = Int32Array.from(RULE_SCORE.keys()).sort((a, b) => RULE_SCORE[b] - RULE_SCORE[a]);

/** RULE[(flags << ROLE_BITS) | role]: the first rule a token with those flags meets in that role. */
const RULE: Uint8Array = (() => {
  const t = new Uint8Array(16 << ROLE_BITS).fill(NONE);
  for (let f = 0; f < 16; f++) {
    const eq = (f & EQ) !== 0, pre = (f & PREFIX) !== 0, con = (f & CONTAINS) !== 0, near = (f & NEAR) !== 0;
    const rules: number[][] = [];
    rules[SLUG] = [eq ? 0 : NONE, pre ? 1 : NONE, con ? 6 : NONE, near ? 11 : NONE];
    rules[TFIRST] = [pre ? 2 : NONE];
    rules[TWORD] = [pre ? 3 : NONE, con ? 6 : NONE, near ? 11 : NONE];
    rules[TAG] = [eq ? 4 : NONE, pre ? 5 : NONE, con ? 7 : NONE, near ? 11 : NONE];
    rules[FOUND] = [pre ? 8 : NONE, near ? 11 : NONE];
    rules[SPART] = [con ? 6 : NONE, near ? 11 : NONE];
    rules[OWNER] = [pre ? 9 : NONE];
    for (let role = 0; role < rules.length; role++) t[(f << ROLE_BITS) | role] = Math.min(...rules[role]);
  }
  return t;
})();

const KNOWN_KINDS = ['image', 'gif', 'video', 'sticker'];
const NO_PLACES = new Int32Array(0);

interface Postings {
  gen: number;
  /** Slots below this were looked at; `covered` says which of them are in. */
  slots: number;
  covered: Uint8Array;
  /**
   * Tokens below this have postings: post[off[t] .. off[t + 1]], each (slot << ROLE_BITS) | role;
   * those before mid[t] are in roles where containing the word counts, the rest in the others.
   */
  tokens: number;
  off: Int32Array;
  mid: Int32Array;
  post: Int32Array;
  /** Covered slots whose meme has since changed or gone. */
  dead: number;
}

/** Postings being built: counted slot by slot (phase 0), then filled (phase 1) from slot `at` on. */
interface PostingsJob {
  slots: number;
  tokens: number;
  phase: number;
  at: number;
  total: number;
  covered: Uint8Array;
  off: Int32Array;
  mid: Int32Array;
  fillA: Int32Array;
  fillB: Int32Array;
  post: Int32Array;
}

function same_tags(a: string[], b: string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether one of the title's `words` words (their places in `at`) is the text s[from .. to). */
function is_title_word(title: string, at: readonly number[], words: number, s: string, from: number, to: number): boolean {
  const n = to - from;
  for (let w = 0; w < words; w++) {
    const a = at[2 * w];
    if (at[2 * w + 1] - a !== n) continue;
    let j = 0;
    while (j < n && title.charCodeAt(a + j) === s.charCodeAt(from + j)) j++;
    if (j === n) return true;
  }
  return false;
}

export class SearchIndex {
  private vocab = new Vocabulary();
  private prober = new WordProber(this.vocab);
  /** Each meme's slot, by id: a reload of new records finds the texts it already split. */
  private slotOf = this.idTable();
  /**
   * Per live slot, the record last seen with its texts: the same object needs no comparing,
   * another is compared field by field with it (records are replaced, never changed in place).
   */
  private srcOf: (Meme | undefined)[] = [];
  private lists = new WeakMap<Meme[], List>();
  /** How many lists were made from an earlier one by what a patch changed (for tests). */
  patchedLists = 0;
  // Slot s holds pool[start[s] .. start[s] + len[s]]; live[s] while an entry uses it.
  private pool = new IntList(1 << 16);
  /** Per letter and slot, the rule a one-letter word meets (letter_summary.ts). */
  private letters = new LetterRules(NONE);
  private start = new IntList(1024);
  private len = new IntList(1024);
  private live = new Uint8Array(1024);
  private kinds = new Map<string, number>(KNOWN_KINDS.map((k, i) => [k, i]));
  private kindNames = [...KNOWN_KINDS];
  private postings: Postings | null = null;
  private gen = 0;
  // Scratch reused across rankings, so typing makes little garbage.
  private scores = new Int32Array(0);
  /** Per query word, the best rule by slot; and a word's rule by rank. */
  private best: Uint8Array[] = [];
  private rule = new Uint8Array(0);
  /** Made on the first #tag filter: most searches have none. */
  private tagCount = new Int32Array(0);
  private tagLast = new Int32Array(0);
  private tokenFlags = new Uint8Array(0);
  private order = new Int32Array(0);
  /** Memes per rule, and each rule's next place in the answer. */
  private ruleCount = new Int32Array(NONE + 1);
  private ruleAt = new Int32Array(NONE + 1);
  /** How many entries were built from scratch (for tests and the benchmark). */
  built = 0;

  /**
   * `slack`: how many slots may be newer than the postings, or dead in them, beyond a fraction
   * of the library, before the postings are built again (small in tests, to exercise rebuilds).
   */
  constructor(private readonly slack = 1024) {}

  private reset() {
    this.vocab = new Vocabulary();
    this.prober = new WordProber(this.vocab);
    this.srcOf = [];
    this.slotOf = this.idTable();
    this.lists = new WeakMap();
    this.pool = new IntList(1 << 16);
    this.letters = new LetterRules(NONE);
    this.start = new IntList(1024);
    this.len = new IntList(1024);
    this.live = new Uint8Array(1024);
    this.recent = null;
    this.lastAnswer = null;
    this.postings = null;
    this.building = null;
    this.wordsKept = new WeakMap();
  }

  /**
   * Drops what was worked out for earlier query words and the last answer (the benchmark
   * measures cold words, and asks the same question again only to time it).
   */
  forgetWords() {
    this.prober.forget();
    this.lastAnswer = null;
  }

  /** Slots by their records' ids (a slot's id is read from its record). */
  private idTable(): StringTable {
    return new StringTable((slot) => this.srcOf[slot]?.id);
  }

  private fresh(o: Meme, m: Meme): boolean {
    return (
      o.updatedAt === m.updatedAt && o.title === m.title && o.slug === m.slug &&
      o.ownerName === m.ownerName && o.foundText === m.foundText && o.kind === m.kind &&
      o.template === m.template && same_tags(o.tags, m.tags)
    );
  }

  /** Where the slot being built starts in the pool. */
  private from = 0;
  /** The places of the words of the title being indexed (title_word_places). */
  private wordAt: number[] = [];

  private add(s: string, role: number) {
    if (s !== '') this.put(this.vocab.id(s, role), role);
  }

  /** Adds the text s[from .. to) (not empty) in a role to the slot being built, once; gives its token. */
  private addIn(s: string, from: number, to: number, role: number): number {
    const id = this.vocab.idIn(s, from, to, role);
    this.put(id, role);
    return id;
  }

  /** Adds a token (which has the role) in a role to the slot being built, once. */
  private put(id: number, role: number) {
    const pool = this.pool;
    const pr = (id << ROLE_BITS) | role;
    const d = pool.data;
    for (let i = this.from, n = pool.length; i < n; i++) if (d[i] === pr) return;
    pool.push(pr);
  }

  private build(m: Meme): number {
    this.built++;
    const pool = this.pool;
    const from = pool.length;
    this.from = from;
    const title = m.title.toLowerCase();
    const slug = m.slug.toLowerCase();
    const owner = m.ownerName ? m.ownerName.toLowerCase() : '';
    const at = this.wordAt;
    const words = title_word_places(title, at);
    const found = m.foundText ? found_words(m.foundText.toLowerCase()) : [];
    const tags = m.tags;
    this.add(slug, SLUG);
    // The title starts with a word (which has no spaces) exactly when its first word does.
    // (The first word is looked up once for both roles.)
    let k = 0;
    if (words > 0 && at[0] === 0) {
      this.put(this.vocab.withRole(this.addIn(title, 0, at[1], TFIRST), TWORD), TWORD);
      k = 2;
    }
    for (; k < 2 * words; k += 2) this.addIn(title, at[k], at[k + 1], TWORD);
    for (const t of tags) if (t !== '') this.put(this.vocab.tagId(t), TAG);
    for (const w of found) this.add(w, FOUND);
    // The slug's parts between its dashes (empty ones name no token). A part that is also one of
    // the title's words is left out (a slug is mostly its title's words): as a title word its
    // token meets every rule the part would (contains, near) and one more, so it scores as the
    // part would or higher, and a lookup of it would only find the same token again.
    for (let a = 0, n = slug.length; a < n; ) {
      let b = slug.indexOf('-', a);
      if (b < 0) b = n;
      if (b > a && !is_title_word(title, at, words, slug, a, b)) this.addIn(slug, a, b, SPART);
      a = b + 1;
    }
    this.add(owner, OWNER);
    const slot = this.start.length;
    this.start.push(from);
    this.len.push(pool.length - from);
    if (slot >= this.live.length) {
      const l = new Uint8Array(more_room(this.live.length, slot + 1));
      l.set(this.live);
      this.live = l;
    }
    this.live[slot] = 1;
    this.letters.set(slot, slug, title, at, tags, found, owner);
    this.srcOf[slot] = m;
    return slot;
  }

  /**
   * The last large list made: a whole reload mostly holds the same memes in the same places.
   * (A view's smaller list does not replace it.) A list read whole finds its memes' slots at
   * their places in it (reading).
   */
  private recent: List | null = null;

  /** The codes of a list patched from another: each meme's slot found by its id. */
  private readonly codes = this.codesAt(null, NO_PLACES);

  /**
   * The codes of a list read whole: each meme's slot at `placed` (the slots its preparation
   * found, by place), else at `recentAt` (the last large list's, by place), else by its id.
   */
  private codesAt(placed: Int32Array | null, recentAt: Int32Array): MemeCodes {
    return {
      slot: (place, m) => this.slotAt(place, m, placed, recentAt),
      kind: (m) => this.kindCode(m),
      holds: (slot, m) => this.srcOf[slot] === m,
    };
  }

  /** The slot of `m`, found at place i of a list (see codesAt). */
  private slotAt(i: number, m: Meme, placed: Int32Array | null, recentAt: Int32Array): number {
    // The slot found for it is still its own while the slot holds this very record.
    if (placed !== null && this.srcOf[placed[i]] === m) return placed[i];
    if (i < recentAt.length) {
      const s = recentAt[i];
      const o = this.srcOf[s];
      // Only a live slot has a record; it is the one its id's slot holds.
      if (o !== undefined && o.id === m.id && (o === m || this.fresh(o, m))) {
        this.srcOf[s] = m;
        return s;
      }
    }
    return this.slotFor(m);
  }

  private slotFor(m: Meme): number {
    const id = m.id;
    // A meme not indexed yet gets the next slot, which the table names at once (build makes it
    // before the table asks for its record).
    const next = this.start.length;
    const s = this.slotOf.valueOr(id, 0, id.length, next);
    if (s === next) return this.build(m);
    const o = this.srcOf[s]!;
    if (o === m || this.fresh(o, m)) {
      this.srcOf[s] = m;
      return s;
    }
    const made = this.build(m);
    // In the table before the old slot dies: the table finds the id through the old slot's record.
    this.slotOf.set(id, made);
    this.retire(s);
    return made;
  }

  private retire(slot: number) {
    this.live[slot] = 0;
    this.srcOf[slot] = undefined;
    const p = this.postings;
    if (p && slot < p.slots && p.covered[slot]) p.dead++;
  }

  private kindCode(m: Meme): number {
    let k = this.kinds.get(m.kind);
    if (k === undefined) {
      k = this.kindNames.length;
      this.kindNames.push(m.kind);
      this.kinds.set(m.kind, k);
    }
    return k * 2 + (has_template(m) ? 1 : 0);
  }

  private list(memes: Meme[]): List {
    const cached = this.lists.get(memes);
    if (cached) return cached;
    if (this.patched(memes)) return this.lists.get(memes)!;
    const reading = this.reading(memes);
    reading.read();
    return this.keep(memes, reading.list());
  }

  private oversized(memes: Meme[]): boolean {
    return this.vocab.size > 400_000 + 16 * memes.length || this.start.length > 200_000 + 4 * memes.length;
  }

  /** Whether `memes` has its list now, made from the one a patch made it from. */
  private patched(memes: Meme[]): boolean {
    const list = this.oversized(memes) ? null : this.fromChange(memes);
    if (list) this.keep(memes, list);
    return list !== null;
  }

  private keep(memes: Meme[], list: List): List {
    if (!this.recent || memes.length >= this.recent.memes.length >> 1) this.recent = list;
    this.lists.set(memes, list);
    return list;
  }

  /** A reading of `memes` whole (see codesAt), on an index set anew when it has grown far past them. */
  private reading(memes: Meme[]): ListRead {
    if (this.oversized(memes)) this.reset();
    // The last large list's slots by place, for this list's memes to be found at theirs.
    const r = this.recent;
    let recentAt = NO_PLACES;
    // (A list patched by its memes' times keeps no places: its memes are found by their ids.)
    if (r && r.order !== undefined) {
      recentAt = new Int32Array(r.memes.length);
      for (let k = 0; k < r.slots.length; k++) recentAt[r.order ? r.order[k] : k] = r.slots[k];
    }
    this.slotOf.reserve(memes.length);
    const job = this.job;
    const placed = job && job.memes === memes && job.slots && job.at === memes.length ? job.slots : null;
    return new ListRead(memes, this.codesAt(placed, recentAt));
  }

  /** The list made from the one a patch made it from, if that one was read and little changed. */
  private fromChange(memes: Meme[]): List | null {
    const change = list_change(memes);
    const before = change && this.lists.get(change.from);
    if (!change || !before) return null;
    // What the old list read directly, kept before a patch in place takes the list.
    const was = { gen: before.gen, allDirect: before.allDirect, direct: before.direct };
    const made = patched_list(before, memes, change, this.codes);
    if (!made) return null;
    this.patchedLists++;
    const { list, goneSlots, cameSlots } = made;
    // The old list, moved into the new one, now holds the new memes: the old memes, if ranked
    // again, are read whole.
    if (list === before) {
      this.lists.delete(change.from);
      this.wordsKept.delete(list);
    }
    // A meme that left with no new record of it is gone from the library: its slot dies.
    const still = new Set(change.came.map((m) => m.id));
    for (const m of change.gone) {
      const s = this.slotOf.get(m.id);
      if (!still.has(m.id) && s !== undefined && this.srcOf[s] === m) {
        this.slotOf.delete(m.id);
        this.retire(s);
      }
    }
    // The slots read directly, from the earlier list's while the postings are the same.
    const p = this.postings;
    if (p && was.gen === p.gen && !was.allDirect && !this.small(list, p)) {
      const drop = new Map<number, number>();
      for (const s of goneSlots) drop.set(s, (drop.get(s) ?? 0) + 1);
      const direct: number[] = [];
      for (const s of was.direct) {
        const d = drop.get(s);
        if (d) drop.set(s, d - 1);
        else direct.push(s);
      }
      for (const s of cameSlots) if (s >= p.slots || !p.covered[s]) direct.push(s);
      list.direct = Int32Array.from(direct);
      list.gen = p.gen;
    }
    return list;
  }

  /** The list being prepared; `slots` (each meme's slot, by place) is made once its memes are
   * read one by one: a list made by a patch reads none, and a change of a large library then
   * allocates no array of its size here. */
  private job: { memes: Meme[]; at: number; step: number; slots: Int32Array | null; reading: ListRead | null } | null = null;

  /**
   * Builds what a list needs a little at a time: about `budgetMs` of work per call (one step may
   * take longer, and every call makes some progress), true once the list is ready, so the first
   * keystroke does not pay for a large library. `stepDone` hears each step's name as it ends
   * (the start-up trace and the benchmark time them).
   */
  prepare(memes: Meme[], budgetMs: number, stepDone?: (step: string) => void): boolean {
    const t0 = performance.now();
    const over = () => performance.now() - t0 > budgetMs;
    if (this.job?.memes !== memes) {
      this.job = { memes, at: 0, step: 0, slots: null, reading: null };
      this.slotOf.reserve(memes.length);
    }
    const job = this.job;
    // A list a patch made from one the index holds is made from that one, reading no meme again.
    if (!this.lists.has(memes) && !this.patched(memes)) {
      if (!job.reading) {
        const slots = (job.slots ??= new Int32Array(memes.length));
        while (job.at < memes.length) {
          slots[job.at] = this.slotFor(memes[job.at]);
          job.at++;
          if ((job.at & 63) === 0 && over()) return false;
        }
        stepDone?.('texts split');
        job.reading = this.reading(memes);
      }
      // The list itself is read in slices too: a million records take over 100 ms to read.
      if (!job.reading.read(t0 + budgetMs)) return false;
      this.keep(memes, job.reading.list());
      job.reading = null;
      stepDone?.('list made');
    }
    const list = this.list(memes);
    // Each step, by its name, says whether it is done; one left unfinished goes on at the next call.
    const steps: [string, () => boolean][] = [
      ['words sorted', () => this.vocab.sortSome(t0 + budgetMs)],
      ['near words spelled out', () => this.vocab.ensureCodePoints(t0 + budgetMs)],
      ['letter pairs grouped', () => this.prober.prepare(t0 + budgetMs)],
      ['postings built', () => this.ensurePostings(t0 + budgetMs)],
      ['list read', () => (this.directs(list), true)],
    ];
    while (job.step < steps.length) {
      const [name, step] = steps[job.step];
      if (step()) {
        job.step++;
        stepDone?.(name);
      }
      if (job.step < steps.length && over()) return false;
    }
    this.job = null;
    return true;
  }

  /**
   * Splits the texts of memes a list will soon hold (a large library's blocks as they come), from
   * place `from` on, until `performance.now()` passes `until`; gives the place it stopped at. The
   * list, when it comes, finds each of these records split already.
   */
  warm(memes: readonly Meme[], from: number, until: number): number {
    let i = from;
    while (i < memes.length) {
      this.slotFor(memes[i++]);
      if ((i & 63) === 0 && performance.now() > until) break;
    }
    return i;
  }

  /** Sorts the vocabulary, makes near-match pools, the probes' masks and groups, postings, and what the list reads directly. */
  private ready(list: List) {
    this.vocab.sortIfNeeded();
    this.vocab.ensureCodePoints();
    this.prober.prepare();
    this.ensurePostings();
    this.directs(list);
  }

  /** The number of memes indexed (for the benchmark). */
  entries(memes: Meme[]): number {
    this.ready(this.list(memes));
    return this.slotOf.size;
  }

  /** Postings being built a slice at a time (see ensurePostings). */
  private building: PostingsJob | null = null;

  /**
   * Builds the postings again if many slots came or died since they were built: counts each
   * token's postings, places their runs, then fills them, slot by slot, stopping between slices
   * once `performance.now()` passes `until` (false; the postings before answer meanwhile) and
   * going on at the next call; true when they are built. Slots made meanwhile are read directly.
   */
  private ensurePostings(until = Infinity): boolean {
    let j = this.building;
    if (!j) {
      const p = this.postings;
      const liveCount = this.slotOf.size;
      if (p && this.start.length - p.slots <= this.slack + (liveCount >> 4) && p.dead <= this.slack + (liveCount >> 2)) return true;
      const slots = this.start.length, tokens = this.vocab.size;
      j = this.building = {
        slots, tokens, at: 0, phase: 0, total: 0, covered: new Uint8Array(slots), off: new Int32Array(tokens + 1),
        mid: new Int32Array(tokens), fillA: new Int32Array(0), fillB: new Int32Array(0), post: new Int32Array(0),
      };
    }
    const { slots, tokens, covered, off, mid } = j;
    // The pool may have grown (and moved) since the last slice; the slots it held stay as they were.
    const pool = this.pool.data, start = this.start.data, len = this.len.data, live = this.live;
    const late = () => performance.now() > until;
    if (j.phase === 0) {
      let s = j.at, total = j.total;
      for (; s < slots; s++) {
        if ((s & 4095) === 0 && s > j.at && late()) break;
        if (!live[s]) continue;
        covered[s] = 1;
        for (let x = start[s], end = x + len[s]; x < end; x++) {
          const pr = pool[x];
          const t = pr >> ROLE_BITS;
          off[t + 1]++;
          if ((1 << (pr & ROLE_MASK)) & CONTAINS_COUNTS) mid[t]++;
        }
        total += len[s];
      }
      j.total = total;
      j.at = s;
      if (s < slots) return false;
      // Each token's postings in roles where containing counts first, then the others.
      for (let t = 0; t < tokens; t++) off[t + 1] += off[t];
      j.fillA = off.slice(0, tokens);
      j.fillB = new Int32Array(tokens);
      for (let t = 0; t < tokens; t++) {
        mid[t] += off[t];
        j.fillB[t] = mid[t];
      }
      j.post = new Int32Array(j.total);
      j.phase = 1;
      j.at = 0;
      if (late()) return false;
    }
    const { fillA, fillB, post } = j;
    let s = j.at;
    for (; s < slots; s++) {
      if ((s & 4095) === 0 && s > j.at && late()) break;
      if (!covered[s]) continue;
      for (let x = start[s], end = x + len[s]; x < end; x++) {
        const pr = pool[x];
        const t = pr >> ROLE_BITS;
        const role = pr & ROLE_MASK;
        post[(1 << role) & CONTAINS_COUNTS ? fillA[t]++ : fillB[t]++] = (s << ROLE_BITS) | role;
      }
    }
    j.at = s;
    if (s < slots) return false;
    this.building = null;
    // Slots that died while the postings were built are in them, dead.
    let dead = 0;
    for (let k = 0; k < slots; k++) if (covered[k] && !this.live[k]) dead++;
    this.postings = { gen: ++this.gen, slots, covered, tokens, off, mid, post, dead };
    // Built: the pools keep little more room than they hold.
    for (const l of [this.pool, this.start, this.len]) l.fit();
    this.live = cut(this.live, this.start.length);
    this.letters.fit(this.start.length);
    this.vocab.fit();
    return true;
  }

  /** A list so much smaller than the library that reading its memes' tokens beats the postings. */
  private small(list: List, p: Postings): boolean {
    return list.slots.length * 8 < p.slots;
  }

  /** The list's slots the postings do not cover (all of them for a small list). */
  private directs(list: List) {
    const p = this.postings!;
    if (list.gen === p.gen) return;
    const slots = list.slots;
    list.allDirect = this.small(list, p);
    if (list.allDirect) list.direct = slots;
    else {
      const direct: number[] = [];
      for (let i = 0; i < slots.length; i++) {
        const s = slots[i];
        if (s >= p.slots || !p.covered[s]) direct.push(s);
      }
      list.direct = Int32Array.from(direct);
    }
    list.gen = p.gen;
  }

  private scratch(n: number, words: number) {
    if (this.scores.length < n) {
      const size = Math.max(n, this.scores.length * 2);
      this.scores = new Int32Array(size);
      this.rule = new Uint8Array(size);
    }
    const slots = this.start.length;
    if (this.best.length > 0 && this.best[0].length < slots) this.best = [];
    while (this.best.length < words) this.best.push(new Uint8Array(more_room(slots, slots)));
    if (this.tokenFlags.length < this.vocab.size) this.tokenFlags = new Uint8Array(Math.max(this.vocab.size, this.tokenFlags.length * 2));
  }

  /**
   * Per list, the rules by slot of the last few words ranked over it, each with the probe and
   * postings it was worked out for: the next keystroke of a query of several words works out only
   * the word typed. (Kept by list, they go with it.)
   */
  private wordsKept = new WeakMap<List, { probe: WordProbe; gen: number; rules: Uint8Array }[]>();

  /** A word's first rule by slot over the list (read only: it may be kept for later keystrokes). */
  private rulesOf(list: List, probe: WordProbe, slotCount: number): Uint8Array {
    const gen = this.postings!.gen;
    let kept = this.wordsKept.get(list);
    if (!kept) this.wordsKept.set(list, (kept = []));
    for (let i = kept.length - 1; i >= 0; i--) {
      const e = kept[i];
      if (e.probe === probe && e.gen === gen && e.rules.length >= slotCount) {
        kept.splice(i, 1);
        kept.push(e);
        return e.rules;
      }
    }
    const oldest = kept.length >= WORDS_KEPT ? kept.shift()!.rules : null;
    const rules = oldest && oldest.length >= slotCount ? oldest : new Uint8Array(more_room(slotCount, slotCount));
    rules.fill(NONE, 0, slotCount);
    this.wordRules(list, probe, rules);
    kept.push({ probe, gen, rules });
    return rules;
  }

  /** best[slot] for a one-letter word and the list's slots, from each meme's letter summary. */
  private letterRules(list: List, letter: number, best: Uint8Array) {
    const rules = this.letters.row(letter), sh = LetterRules.shift(letter), slots = list.slots;
    for (let r = 0; r < slots.length; r++) {
      const s = slots[r];
      best[s] = (rules[s] >> sh) & 15;
    }
  }

  /**
   * Lowers best[slot] to the first rule the word meets through each slot's tokens (best holds
   * NONE for every slot first; slots outside the list may be lowered too, and are not read).
   */
  private wordRules(list: List, probe: WordProbe, best: Uint8Array) {
    const ids = probe.ids, flags = probe.flags;
    if (!list.allDirect) {
      const { off, mid, post, tokens } = this.postings!;
      for (let j = 0; j < ids.length; j++) {
        const t = ids[j];
        if (t >= tokens) continue;
        const f = flags[j] << ROLE_BITS;
        const end = flags[j] === CONTAINS ? mid[t] : off[t + 1];
        for (let x = off[t]; x < end; x++) {
          const pr = post[x];
          const s = pr >> ROLE_BITS;
          const r = RULE[f | (pr & ROLE_MASK)];
          if (r < best[s]) best[s] = r;
        }
      }
    }
    const direct = list.direct;
    if (direct.length === 0) return;
    const tf = this.tokenFlags;
    for (let j = 0; j < ids.length; j++) tf[ids[j]] = flags[j];
    const pool = this.pool.data, start = this.start.data, len = this.len.data;
    for (let d = 0; d < direct.length; d++) {
      const s = direct[d];
      let b = best[s];
      for (let x = start[s], end = x + len[s]; x < end; x++) {
        const pr = pool[x];
        const r = RULE[(tf[pr >> ROLE_BITS] << ROLE_BITS) | (pr & ROLE_MASK)];
        if (r < b) b = r;
      }
      best[s] = b;
    }
    for (let j = 0; j < ids.length; j++) tf[ids[j]] = 0;
  }

  /** Per slot of the list, how many of the query's #tag filters its tags pass (some tag starts with it). */
  private tagPasses(list: List, q: ParsedQuery): Int32Array {
    const slots = this.start.length;
    if (this.tagCount.length < slots) {
      this.tagCount = new Int32Array(more_room(slots, slots));
      this.tagLast = new Int32Array(this.tagCount.length);
    }
    const count = this.tagCount, last = this.tagLast;
    count.fill(0, 0, slots);
    if (!list.allDirect) {
      last.fill(-1, 0, slots);
      const { off, mid, post, tokens } = this.postings!;
      q.tags.forEach((tag, j) => {
        this.vocab.forPrefix(tag, (t) => {
          if (t >= tokens) return;
          for (let x = off[t], end = mid[t]; x < end; x++) {
            const pr = post[x];
            if ((pr & ROLE_MASK) !== TAG) continue;
            const s = pr >> ROLE_BITS;
            if (last[s] === j) continue;
            last[s] = j;
            count[s]++;
          }
        });
      });
    }
    const pool = this.pool.data, start = this.start.data, len = this.len.data, strs = this.vocab.strs;
    const direct = list.direct;
    for (let d = 0; d < direct.length; d++) {
      const s = direct[d];
      let c = 0;
      for (const tag of q.tags) {
        for (let x = start[s], end = x + len[s]; x < end; x++) {
          const pr = pool[x];
          if ((pr & ROLE_MASK) === TAG && strs[pr >> ROLE_BITS].startsWith(tag)) {
            c++;
            break;
          }
        }
      }
      count[s] = c;
    }
    return count;
  }

  private visualPoints(list: List, hits: VisualHits): Float64Array {
    if (list.hits === hits && list.visual) return list.visual;
    const n = list.memes.length;
    const vis = new Float64Array(n).fill(-1);
    let wild = false;
    if (hits.size > 0) {
      for (let i = 0; i < n; i++) {
        const v = visual_points(hits.get(meme_at(list, i).id));
        vis[i] = v;
        if (!(v <= MAX_COUNTED)) wild = true;
      }
    }
    list.visualWild = wild;
    list.hits = hits;
    list.visual = vis;
    return vis;
  }

  /**
   * The last answer, given again for the same list, query and hits: a space typed after a word
   * asks the same question, and at a large library the answer is a new array of every meme.
   */
  private lastAnswer: { memes: Meme[]; query: string; hits: VisualHits | null; answer: Meme[] } | null = null;

  /**
   * The memes that meet the query, best first. The answer is read only: it may be `memes` itself
   * (an empty query, or every meme meeting the query alike in a list already in tie order) or
   * another array the index keeps, and it is given again for the same question.
   */
  rank(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
    const q = parse_search_query(text);
    if (query_is_empty(q)) return memes;
    const query = JSON.stringify(q);
    const last = this.lastAnswer;
    if (last && last.memes === memes && last.hits === hits && last.query === query) return last.answer;
    const answer = this.ranked(memes, q, hits);
    this.lastAnswer = { memes, query, hits, answer };
    return answer;
  }

  private ranked(memes: Meme[], q: ParsedQuery, hits: VisualHits | null): Meme[] {
    const list = this.list(memes);
    this.ready(list);
    const n = memes.length;
    const letters = q.words.map((w) => (w.length === 1 ? letter_index(w.charCodeAt(0)) : -1));
    const probes = q.words.map((w, j) => (letters[j] < 0 ? this.prober.probe(w) : null));
    this.scratch(n, probes.length);
    const best = this.best;
    // The kind rule per word and kind code.
    const names = this.kindNames;
    const kindRules = q.words.map((w) => {
      const templ = w.startsWith('templ');
      const t = new Uint8Array(names.length * 2);
      for (let k = 0; k < names.length; k++) {
        t[k * 2] = names[k].startsWith(w) ? KIND_RULE : NONE;
        t[k * 2 + 1] = names[k].startsWith(w) || templ ? KIND_RULE : NONE;
      }
      return t;
    });
    // One word with no filters and no visual hits, the usual keystroke: a meme's score is its
    // rule's, so the memes are counted into one bucket per rule and placed straight into the answer.
    const plain = probes.length === 1 && q.kinds.length === 0 && !q.favorite && q.tags.length === 0 && !hits;
    if (plain && letters[0] >= 0) {
      this.letterClasses(list, letters[0], kindRules[0], this.rule);
      return this.byRule(list, this.rule);
    }
    const slotCount = this.start.length;
    const rows: Uint8Array[] = probes.map((probe, j) => {
      if (probe) return this.rulesOf(list, probe, slotCount);
      this.letterRules(list, letters[j], best[j]);
      return best[j];
    });
    if (plain) {
      this.wordClasses(list, rows[0], kindRules[0], this.rule);
      return this.byRule(list, this.rule);
    }
    let kindOk: Uint8Array | null = null;
    if (q.kinds.length > 0) {
      kindOk = new Uint8Array(names.length * 2);
      for (let c = 0; c < kindOk.length; c++) kindOk[c] = q.kinds.some((k) => (k === 'template' ? c & 1 : names[c >> 1] === k)) ? 1 : 0;
    }
    const tags = q.tags.length > 0 ? this.tagPasses(list, q) : null;
    const tagNeed = q.tags.length;
    const visual = hits ? this.visualPoints(list, hits) : null;
    const favOnly = q.favorite;
    const kind = list.kind, fav = list.fav, slots = list.slots;
    // Scores are whole numbers; only huge visual points need the general path.
    const wild = visual !== null && list.visualWild === true;
    const scores = wild ? new Float64Array(n) : this.scores;
    const words = probes.length;
    let kept = 0, top = 0;
    if (words === 1 && !kindOk && !favOnly && !tags) {
      // One word and no filters, the usual keystroke, in one tight pass.
      const b = rows[0], kr = kindRules[0];
      for (let i = 0; i < n; i++) {
        let r = b[slots[i]];
        const k = kr[kind[i]];
        if (k < r) r = k;
        const score = r === NONE ? (visual ? visual[i] : -1) : RULE_SCORE[r];
        scores[i] = score;
        if (score >= 0) {
          kept++;
          if (score > top) top = score;
        }
      }
      return this.ordered(list, scores, kept, wild || top > MAX_COUNTED ? -1 : top);
    }
    if (words > 1 && !visual && !kindOk && !favOnly && !tags && words * RULE_SCORE[0] <= MAX_COUNTED) return this.summed(list, rows, kindRules);
    if (!visual) {
      // Without visual points a meme that fails a filter or a word scores nothing, so the
      // scores are summed a word at a time, each pass one tight loop over the ranks.
      const sc = this.scores;
      if (!kindOk && !favOnly && !tags) sc.fill(0, 0, n);
      else for (let i = 0; i < n; i++) sc[i] = (!kindOk || kindOk[kind[i]]) && (!favOnly || fav[i]) && (!tags || tags[slots[i]] === tagNeed) ? 0 : -1;
      for (let j = 0; j < words; j++) this.addWord(list, rows[j], kindRules[j], sc);
      for (let i = 0; i < n; i++) {
        const score = sc[i];
        if (score >= 0) {
          kept++;
          if (score > top) top = score;
        }
      }
      return this.ordered(list, sc, kept, top > MAX_COUNTED ? -1 : top);
    }
    for (let i = 0; i < n; i++) {
      let score = -1;
      const s = slots[i];
      if ((!kindOk || kindOk[kind[i]]) && (!favOnly || fav[i]) && (!tags || tags[s] === tagNeed)) {
        score = 0;
        for (let j = 0; j < words; j++) {
          let r = rows[j][s];
          const kr = kindRules[j][kind[i]];
          if (kr < r) r = kr;
          if (r === NONE) {
            score = visual ? visual[i] : -1;
            break;
          }
          score += RULE_SCORE[r];
        }
      }
      scores[i] = score;
      if (score >= 0) {
        kept++;
        if (score > top) top = score;
      }
    }
    return this.ordered(list, scores, kept, wild || top > MAX_COUNTED ? -1 : top);
  }

  /** Adds a word's score to each rank's that has not failed yet (-1), or fails it. */
  private addWord(list: List, row: Uint8Array, kindRule: Uint8Array, sc: Int32Array) {
    const slots = list.slots, kind = list.kind;
    for (let i = 0, n = slots.length; i < n; i++) {
      const c = sc[i];
      if (c < 0) continue;
      let r = row[slots[i]];
      const k = kindRule[kind[i]];
      if (k < r) r = k;
      sc[i] = r === NONE ? -1 : c + RULE_SCORE[r];
    }
  }

  /**
   * Several words, no filters and no visual points (a query typed past its first word): the
   * words' scores summed a word at a time, each pass one tight loop over the ranks (the first
   * sets the scores, the last counts the memes per score), then the memes placed by score,
   * highest first and in tie order within one, straight into the answer.
   */
  private summed(list: List, rows: Uint8Array[], kindRules: Uint8Array[]): Meme[] {
    const slots = list.slots, kind = list.kind, n = slots.length, sc = this.scores, last = rows.length - 1;
    {
      const row = rows[0], kr = kindRules[0];
      for (let i = 0; i < n; i++) {
        let r = row[slots[i]];
        const k = kr[kind[i]];
        if (k < r) r = k;
        sc[i] = r === NONE ? -1 : RULE_SCORE[r];
      }
    }
    for (let j = 1; j < last; j++) this.addWord(list, rows[j], kindRules[j], sc);
    const most = RULE_SCORE[0] * rows.length;
    const at = new Int32Array(most + 1);
    const row = rows[last], kr = kindRules[last];
    let kept = 0;
    for (let i = 0; i < n; i++) {
      const c = sc[i];
      if (c < 0) continue;
      let r = row[slots[i]];
      const k = kr[kind[i]];
      if (k < r) r = k;
      if (r === NONE) sc[i] = -1;
      else {
        const score = c + RULE_SCORE[r];
        sc[i] = score;
        at[score]++;
        kept++;
      }
    }
    if (kept === 0) return [];
    // Each score's first place in the answer, highest first; one score for every meme (words
    // every meme meets alike) is the tie order itself, lent.
    for (let score = most, place = 0; score >= 0; score--) {
      const c = at[score];
      if (c === n) return lent(list);
      at[score] = place;
      place += c;
    }
    const tied = list.tied;
    const out = new Array<Meme>(kept);
    for (let i = 0; i < n; i++) {
      const score = sc[i];
      if (score >= 0) out[at[score]++] = tied[i];
    }
    return out;
  }

  /** rule[rank] for a one-letter word: the letter's rule by slot, or its kind rule if that comes first. */
  private letterClasses(list: List, letter: number, kindRule: Uint8Array, rule: Uint8Array) {
    const rules = this.letters.row(letter), sh = LetterRules.shift(letter);
    const slots = list.slots, kind = list.kind, count = this.ruleCount;
    count.fill(0);
    for (let r = 0, n = slots.length; r < n; r++) {
      let c = (rules[slots[r]] >> sh) & 15;
      const k = kindRule[kind[r]];
      if (k < c) c = k;
      rule[r] = c;
      count[c]++;
    }
  }

  /** rule[rank]: the word's best rule by slot, or its kind rule if that comes first, counting the memes per rule. */
  private wordClasses(list: List, best: Uint8Array, kindRule: Uint8Array, rule: Uint8Array) {
    const kind = list.kind, slots = list.slots, count = this.ruleCount;
    count.fill(0);
    for (let r = 0, n = kind.length; r < n; r++) {
      let c = best[slots[r]];
      const k = kindRule[kind[r]];
      if (k < c) c = k;
      rule[r] = c;
      count[c]++;
    }
  }

  /**
   * The memes by rule[rank], counted per rule in `ruleCount`: highest score first, and in tie
   * order within a rule. The answer is made once at its length and filled in one pass.
   */
  private byRule(list: List, rule: Uint8Array): Meme[] {
    const count = this.ruleCount, at = this.ruleAt;
    let kept = 0;
    for (let k = 0; k < BY_SCORE.length; k++) {
      const c = BY_SCORE[k];
      at[c] = kept;
      kept += count[c];
    }
    if (kept === 0) return [];
    const tied = list.tied, n = tied.length;
    // Every meme met the same rule (a word most of a library's texts share): the tie order
    // itself, lent (copying a million memes took longer than ranking them).
    for (let k = 0; k < BY_SCORE.length; k++) if (count[BY_SCORE[k]] === n) return lent(list);
    const out = new Array<Meme>(kept);
    for (let r = 0; r < n; r++) {
      const c = rule[r];
      if (c !== NONE) out[at[c]++] = tied[r];
    }
    return out;
  }

  /** Highest score first, then use count, then last use; equal memes keep the list's order. */
  private ordered(list: List, scores: Int32Array | Float64Array, kept: number, top: number): Meme[] {
    if (kept === 0) return [];
    const n = list.memes.length;
    if (top < 0) {
      const out = new Array<Meme>(kept);
      // Scores too large to count: sort the kept ranks.
      const at: number[] = [];
      for (let r = 0; r < n; r++) if (scores[r] >= 0) at.push(r);
      at.sort((a, b) => scores[b] - scores[a] || a - b);
      for (let k = 0; k < kept; k++) out[k] = meme_at(list, at[k]);
      return out;
    }
    // Counting sort over the ranks: each score's first place in the output, highest first.
    const first = new Int32Array(top + 2);
    for (let r = 0; r < n; r++) if (scores[r] >= 0) first[top - scores[r] + 1]++;
    // Every meme scored the same (words every meme meets alike): the tie order itself, lent.
    if (first[1] === n) return lent(list);
    for (let s = 1; s <= top + 1; s++) first[s] += first[s - 1];
    // Ranks in output order first (typed), then the memes in one sequential pass.
    const order = this.order.length >= kept ? this.order : (this.order = new Int32Array(Math.max(kept, this.order.length * 2)));
    for (let r = 0; r < n; r++) {
      const s = scores[r];
      if (s >= 0) order[first[top - s]++] = r;
    }
    const tied = list.tied;
    const out = new Array<Meme>(kept);
    for (let k = 0; k < kept; k++) out[k] = tied[order[k]];
    return out;
  }
}

/**
 * The list's tie order as an answer: the list's own array (`memes` itself when that is the tie
 * order), which no reader of an answer writes to; a patch that would move the list's ranks in
 * place makes a new array of them instead (ranked_list.ts).
 */
function lent(list: List): Meme[] {
  list.lent = true;
  return list.tied;
}
