// Runs the Studio benchmarks (bench/studio/) in Chromium, or with --webkit in WebKitGTK under
// Xvfb (through WebKitWebDriver), and prints each ratio against its baseline measured in the
// same run. Usage: node bench/studio.mjs [--webkit]
import { page_run } from '../e2e/harness.mjs';

const webkit = process.argv.includes('--webkit');
const run = await page_run('bench/studio', {
  webkit, skip_status: 0,
  chromium: { args: ['--enable-precise-memory-info', '--js-flags=--expose-gc'], show_console: () => !!process.env.BENCH_VERBOSE },
});

try {
  const r = await run.result('benchResult', webkit ? 600000 : 300000);
  console.log(`engine: ${webkit ? 'WebKitGTK' : 'Chromium'}`);
  const e = r.export, d = r.drag, h = r.heap;
  console.log(`animated export of a busy page (100-frame GIF, two texts with effects, a shape, an edged sticker): ${e.exportMs} ms vs bare decode+write ${e.bareMs} ms, ratio ${e.ratio} (goal <= 1.5)`);
  console.log(`redraw per pointer move on a 1080x1080 page of 20 layers (one dragged): min ${d.minMs}, median ${d.medianMs} ms (p95 ${d.p95Ms}) vs plain compositing of the same layers' cached surfaces min ${d.plainMinMs}, median ${d.plainMedianMs} ms (p95 ${d.plainP95Ms}); ratio of mins ${d.minRatio}, of medians ${d.ratio} (p95 ${d.p95Ratio}) (goal <= 2; 40 alternating samples of 8 moves)`);
  console.log(`memory kept by 151 moves on a 50-layer page with two 2048² drawings: ${(h.afterMovesBytes / 1e6).toFixed(1)} MB vs the page alone ${(h.pageBytes / 1e6).toFixed(1)} MB, ratio ${h.ratio} (goal <= 2)`);
  console.log(`300 strokes: ${h.strokesKept} kept, ${(h.strokeBytes / 1e6).toFixed(1)} MB of drawings held by the history alone (bound ${(h.bound / 1e6).toFixed(1)} MB): ${h.withinBound ? 'within' : 'OVER'}`);
} finally {
  run.stop();
}
