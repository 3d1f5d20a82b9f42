// library_change.mjs --webkit: the steps of window_change.mjs in the web view's own engine, at
// the size the address's fragment names (#1000000). The printed lines are left in
// window.benchResult.
import * as answered from '../../src/data/answered_memes';
import * as apply from '../../src/data/library_changes';
import * as columns from '../../src/bridge/meme_columns';
import * as views from '../../src/lib/views';
import * as derived from '../../src/lib/derived_lists';
import * as viewer from '../../src/library/viewer_keys';
import * as background from '../../src/library/background';
import * as changes from '../../src/lib/list_changes';
import * as tags from '../../src/search/tag_counts';
import * as scope from '../../src/picker/scope';
import * as order from '../../src/search/default_order';
// The fixture and the steps are plain JavaScript, shared with the node benchmarks.
import * as fixture from '../library_fixture.mjs';
import { make_compare, window_change } from './window_change.mjs';

declare global {
  interface Window { benchResult?: Promise<string[]> }
}

window.benchResult = (async () => {
  const n = Number(location.hash.slice(1)) || 100_000;
  const lines: string[] = [];
  // A turn for the page to settle after loading.
  await new Promise((r) => setTimeout(r, 100));
  const compare = make_compare(n, n >= 1_000_000 ? 5 : 9, (line: string) => lines.push(line));
  window_change({ answered, apply, columns, views, derived, viewer, background, changes, tags, scope, order }, n, compare, fixture);
  return lines;
})();
