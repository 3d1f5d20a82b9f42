// ranking.mjs --build --webkit: the search index built over the page's records of the bench
// fixture's library (records over one table, as the page reads a bootstrap) in slices of 8 ms one
// after another, against parsing the same answer's column text, alternating, with each step's
// time; then built in slices scheduled as the windows schedule them (search/ranking.ts), with the
// share of its time spent in the slices. At the size the address's fragment names (#1000000);
// the printed lines are left in window.benchResult.
import { memes_from_columns } from '../../src/bridge/meme_columns';
import { later } from '../../src/search/ranking';
import { SearchIndex } from '../../src/search/search_index';
import { columns, library, MEDIA_DIR } from '../library_fixture.mjs';

declare global {
  interface Window { benchResult?: Promise<string[]> }
}

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)];
const min = (xs: number[]) => Math.min(...xs);

window.benchResult = (async () => {
  const n = Number(location.hash.slice(1)) || 100_000;
  const text = JSON.stringify(columns(library(n).memes, MEDIA_DIR));
  const records = memes_from_columns(JSON.parse(text), MEDIA_DIR);
  await new Promise((r) => setTimeout(r, 100));
  const parse: number[] = [], whole: number[] = [];
  const steps = new Map<string, number[]>();
  let slices = 0, longest = 0;
  const build = () => {
    const index = new SearchIndex();
    const t0 = performance.now();
    let at = t0;
    slices = 0;
    longest = 0;
    for (let done = false; !done; slices++) {
      const s0 = performance.now();
      done = index.prepare(records, 8, (step) => {
        const now = performance.now();
        if (!steps.has(step)) steps.set(step, []);
        steps.get(step)!.push(now - at);
        at = now;
      });
      longest = Math.max(longest, performance.now() - s0);
    }
    whole.push(performance.now() - t0);
  };
  // As the windows schedule it (search/ranking.ts `later`): a slice per idle callback, or per
  // posted task where the engine has none.
  const scheduled: number[] = [];
  let inSlices = 0;
  const idle = typeof requestIdleCallback === 'function';
  const build_scheduled = () => new Promise<void>((done) => {
    const index = new SearchIndex();
    const t0 = performance.now();
    const slice = () => {
      const s0 = performance.now();
      const ready = index.prepare(records, 8);
      inSlices += performance.now() - s0;
      if (ready) {
        scheduled.push(performance.now() - t0);
        done();
      } else later(slice);
    };
    later(slice);
  });
  let sink: unknown = null;
  const rounds = n >= 1_000_000 ? 3 : 5;
  for (let r = 0; r < rounds; r++) {
    const sides = [build, () => { const t = performance.now(); sink = JSON.parse(text); parse.push(performance.now() - t); }];
    if (r % 2) sides.reverse();
    for (const side of sides) {
      side();
      sink = null;
      await new Promise((res) => setTimeout(res, 50));
    }
  }
  void sink;
  for (let r = 0; r < (n >= 1_000_000 ? 2 : 3); r++) await build_scheduled();
  const sliceShare = inSlices / scheduled.reduce((a, b) => a + b, 0);
  const f = (xs: number[]) => `median ${median(xs).toFixed(0)} ms (min ${min(xs).toFixed(0)})`;
  const lines = [
    `index build over the page's records (${n.toLocaleString('en')} memes): ${f(whole)}, ${(median(whole) / median(parse)).toFixed(2)}x ` +
      `(min ${(min(whole) / min(parse)).toFixed(2)}x) parsing the answer's columns (${f(parse)}); ${slices} slices, the longest ${longest.toFixed(0)} ms`,
  ];
  for (const [step, t] of steps) lines.push(`  ${step}: ${f(t)}`);
  lines.push(`  in slices ${idle ? 'of idle callbacks' : 'of posted tasks'}, as the windows build it: ${f(scheduled)}, ${(100 * sliceShare).toFixed(0)}% of it in the slices`);
  return lines;
})();
