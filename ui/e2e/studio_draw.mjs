// Drawing checks of the Studio renderer in Chromium: builds the test-only page e2e/studio_draw/
// and reports each check. Needs no core. Usage: node e2e/studio_draw.mjs. Exit 77 = skipped.
import { page_run } from './harness.mjs';

const run = await page_run('e2e/studio_draw');
let failed = 0;
try {
  const results = await run.result('checkResults', 60000);
  for (const r of results) {
    console.log(`${r.ok ? 'ok  ' : 'FAIL'} ${r.name}${r.ok ? '' : ` — ${r.detail}`}`);
    if (!r.ok) failed++;
  }
  console.log(`${results.length - failed}/${results.length} drawing checks passed`);
} finally {
  run.stop();
}
process.exit(failed ? 1 : 0);
