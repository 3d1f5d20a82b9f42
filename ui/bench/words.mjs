// Runs the words-on-media benchmarks (bench/words/) in Chromium and prints each ratio against
// its baseline measured in the same run. Usage: node bench/words.mjs
import { page_run } from '../e2e/harness.mjs';

const run = await page_run('bench/words', {
  skip_status: 0,
  chromium: { show_console: (type, text) => type === 'error' || text.startsWith('bench:') },
});
try {
  const r = await run.result('benchResult', 300000);
  for (const name of ['ImageDecoder', 'fallback']) {
    if (!r[name]) continue;
    const x = r[name];
    console.log(`words on a 100-frame 480x270 GIF (${name}): ${x.wordsMs} ms vs bare decode+encode ${x.bareMs} ms, ratio ${x.ratio} (goal <= 1.5)`);
  }
  const p = r.preview;
  console.log(`preview redraw per keystroke (900 px, ratio 2): median ${p.medianMs} ms, p95 ${p.p95Ms} ms; laying out afresh ${p.afreshMedianMs} ms, ratio ${p.ratio} (goal median <= 16 ms)`);
} finally {
  run.stop();
}
