// The first test of reading outside data (stored records, replies, pasted files): a plain
// object (not null, not an array), whose fields are then checked one by one.
export type Obj = Record<string, unknown>;

export function is_obj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
