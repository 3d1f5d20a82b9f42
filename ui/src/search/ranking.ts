// What the screens call: ranking through one shared index, the order without a query, and tag
// counts. While a large list is shown without a query, the index is built for it in idle time,
// a slice at a time, so the first keystroke finds it ready.

import type { Meme } from '../bridge/types';
import type { VisualHits } from './reference_ranker';
import { kept_default_order } from './default_order';
import { SearchIndex } from './search_index';
import { trace_step } from '../bridge/startup_trace';
import { yield_to_page } from '../bridge/page_turn';
import { hear_arriving_records } from '../bridge/meme_columns';

const shared = new SearchIndex();

/** Lists smaller than this are indexed when first searched; that takes a few milliseconds. */
const PREPARE_FROM = 2000;
/** Work per idle slice. */
const SLICE_MS = 8;

/**
 * The lists waiting to be prepared, oldest first: the last few asked for, so that the picker's
 * list, shown beside the library window's in the same page, does not set the window's aside
 * half made (each then waits its turn).
 */
let waiting: Meme[][] = [];
const WAITING_KEPT = 2;
let scheduled = false;

/** Runs `f` where the windows run their next slice of idle work (the benchmark schedules as they do). */
export function later(f: () => void) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(f, { timeout: 1000 });
  else void yield_to_page().then(f);
}

/**
 * The records of a large library's blocks as they come, their texts split in idle slices while
 * the rest comes, before the library is listed (it then finds them split).
 */
let arriving: Meme[][] = [];
let arrivingAt = 0;
let warming = false;

function warm_soon(records: Meme[]) {
  arriving.push(records);
  if (warming) return;
  warming = true;
  const slice = () => {
    const until = performance.now() + SLICE_MS;
    while (arriving.length > 0 && performance.now() < until) {
      arrivingAt = shared.warm(arriving[0], arrivingAt, until);
      if (arrivingAt >= arriving[0].length) {
        arriving.shift();
        arrivingAt = 0;
      }
    }
    if (arriving.length > 0) later(slice);
    else warming = false;
  };
  later(slice);
}

hear_arriving_records(warm_soon);

function prepare_soon(memes: Meme[]) {
  if (memes.length < PREPARE_FROM) return;
  // The list's own preparation splits what is left of them.
  arriving = [];
  arrivingAt = 0;
  if (!waiting.includes(memes)) {
    waiting.push(memes);
    if (waiting.length > WAITING_KEPT) waiting.shift();
  }
  if (scheduled) return;
  scheduled = true;
  const slice = () => {
    if (shared.prepare(waiting[0], SLICE_MS, (step) => trace_step(`search index: ${step}`))) waiting.shift();
    if (waiting.length > 0) {
      later(slice);
      return;
    }
    trace_step('search index built');
    scheduled = false;
  };
  later(slice);
}

export function rank_memes(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
  if (text.trim() === '') prepare_soon(memes);
  return shared.rank(memes, text, hits);
}

export function order_memes_default(memes: Meme[]): Meme[] {
  prepare_soon(memes);
  return kept_default_order(memes);
}

export { count_tags, tag_counts, type TagCount } from './tag_counts';
