// Records over a table hold their values in getters, which the matchers' key-by-key comparison
// does not see: compared with anything, such a record is compared as its plain record.
import { expect } from 'vitest';
import { is_table_record, meme_record } from '../../src/bridge/meme_table';
import type { Meme } from '../../src/bridge/types';

const plain = (x: unknown) => (x !== null && typeof x === 'object' && is_table_record(x as Meme) ? meme_record(x as Meme) : x);

expect.addEqualityTesters([
  function records(a: unknown, b: unknown, testers) {
    const pa = plain(a), pb = plain(b);
    if (pa === a && pb === b) return undefined;
    return this.equals(pa, pb, testers);
  },
]);
