import { describe, expect, it } from 'vitest';
import { code_points, near_candidate } from '../src/search/edit_distance';
import { CONTAINS, EQ, NEAR, PREFIX, WordProber } from '../src/search/word_probe';
import { CONTAINS_ROLES, NEAR_ROLES, SLUG, SPART, TAG, TFIRST, TWORD, OWNER, FOUND, Vocabulary } from '../src/search/vocabulary';
import { rng } from './memes';

// What a word does to each token, worked out plainly from the strings: the probe's answer must
// be exactly this, however it gets there (ranges of the sorted tokens, masks, the shorter word).
function plain_flags(v: Vocabulary, w: string): Map<number, number> {
  const out = new Map<number, number>();
  const cps = code_points(w);
  for (let id = 0; id < v.size; id++) {
    const s = v.strs[id];
    const roles = v.roles[id];
    let f = 0;
    if (s === w) f |= EQ;
    if (s.startsWith(w)) f |= PREFIX | CONTAINS;
    else if (s.includes(w) && (roles & CONTAINS_ROLES || (w.includes('-') && roles & (1 << SLUG)))) f |= CONTAINS;
    if (roles & NEAR_ROLES && near_candidate(cps, code_points(s))) f |= NEAR;
    if (f) out.set(id, f);
  }
  return out;
}

function probed(p: WordProber, w: string): Map<number, number> {
  const r = p.probe(w);
  return new Map(Array.from(r.ids, (id, i) => [id, r.flags[i]]));
}

/**
 * The tokens whose flags differ from the plain ones. A token in another role that contains the
 * word may carry CONTAINS too (a word typed further is tested against every token that
 * contained its shorter form): no rule of those roles reads it.
 */
function differences(v: Vocabulary, got: Map<number, number>, want: Map<number, number>, w: string): string[] {
  const out: string[] = [];
  for (const id of new Set([...got.keys(), ...want.keys()])) {
    const g = got.get(id) ?? 0, p = want.get(id) ?? 0;
    const extra = g & ~p;
    if ((g | CONTAINS) !== (p | CONTAINS) || (p & CONTAINS && !(g & CONTAINS)) || (extra & CONTAINS && !v.strs[id].includes(w))) {
      out.push(`${JSON.stringify(v.strs[id])} (roles ${v.roles[id]}): ${g}, not ${p}`);
    }
  }
  return out;
}

// Tokens where masks of letters and of neighbouring pairs could mislead: lone halves of
// surrogate pairs and whole pairs, digits (whose letter bits other letters share), dashes.
const TRICKY = [
  'meme-number-42', 'meme', 'number', '42', '421', '4217', 'tag1234', 'tag12', 'ta', 'tag', 'a\ud83d\ude00b', '\ud83d\ude00',
  'x\ud83d', '\ude00y', 'dinosaur', 'dinosuar', 'pqrs', '0123', 'é-ü', 'mon-day', 'monday', 'day', 'zebra', 'crossing',
  'dinosaurs-and-more', 'numberless', 'abcdefghijkl', 'abcdefgh', 'abcdefxyiqqqq',
];
const ROLES = [SLUG, TFIRST, TWORD, TAG, FOUND, SPART, OWNER];
const WORDS = ['me', 'meme-n', 'num', '42', '2', 'ta', 'tag12', '\ud83d', '\ude00', '\ud83d\ude00', 'a\ud83d', 'dinosuar', '-d', 'é-', 'pq', 'zebr', 'cros', 'crossign', 'q', 'numbre', 'dinosuars', 'abcdefgxi', 'bacdefghij', 'abcdefghi'];

describe('word probe', () => {
  it('marks exactly the tokens the plain tests mark, cold and typed a letter at a time', () => {
    const r = rng(7);
    const v = new Vocabulary();
    const syll = ['ca', 't', '4', '2', '-', 'mon', 'day', 'é', '\ud83d\ude00', '\ud83d', 'ta', 'g1', 'me', 'zz'];
    const words = [...TRICKY];
    for (let i = 0; i < 600; i++) words.push(Array.from({ length: 1 + Math.floor(r() * 4) }, () => syll[Math.floor(r() * syll.length)]).join(''));
    // Most tokens sorted, the last few added after the sort (read outside the sorted range).
    words.forEach((s, i) => {
      v.id(s, ROLES[i % ROLES.length]);
      // The tricky ones are also title words: every test reads them.
      if (i < TRICKY.length) v.id(s, TWORD);
      if (i === words.length - 40) v.sortIfNeeded();
    });
    for (const w of WORDS) {
      const cold = new WordProber(v);
      expect(differences(v, probed(cold, w), plain_flags(v, w), w), `cold ${JSON.stringify(w)}`).toEqual([]);
      const typed = new WordProber(v);
      for (let n = 1; n <= w.length; n++) {
        const part = w.slice(0, n);
        expect(differences(v, probed(typed, part), plain_flags(v, part), part), `typed ${JSON.stringify(part)}`).toEqual([]);
      }
    }
  });
});
