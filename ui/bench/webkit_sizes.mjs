// A benchmark page run in WebKitGTK's engine at each size (not run in CI): the page `entry` (a
// folder of ui/ with an index.html) built and served once, opened in a fresh MiniBrowser session
// per size with the size as the address's fragment (#1000000), and the lines it leaves in
// window.benchResult printed, each marked [WebKit].
import { page_run, webkit_session } from '../e2e/harness.mjs';

export async function print_webkit_sizes(entry, sizes) {
  const page = await page_run(entry, { webkit: true, skip_status: 0 });
  try {
    for (const n of sizes.length ? sizes : [10_000, 100_000, 1_000_000]) {
      const s = await webkit_session();
      try {
        await s.goto(`${page.url}#${n}`);
        for (const line of await s.result('benchResult', 1_200_000)) console.log(`${line} [WebKit]`);
      } finally {
        await s.stop();
      }
    }
  } finally {
    page.stop();
  }
}
