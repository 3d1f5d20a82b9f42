// Shape checks of the service's replies whose fields the client uses. A reply that fails its
// check is refused whole (`UNREADABLE`), so nothing of it is stored.

import { is_id, SyncError, UNREADABLE } from './service_http';
import { is_obj, type Obj } from '../lib/is_obj';

const isStr = (v: unknown): v is string => typeof v === 'string';
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isList = Array.isArray;

function refuse(): never {
  throw new SyncError(UNREADABLE, 200);
}

export function obj(v: unknown, keys: Record<string, 'string' | 'number' | 'list' | 'object' | 'bool' | 'any'>): Obj {
  if (!is_obj(v)) refuse();
  for (const [k, t] of Object.entries(keys)) {
    const x = v[k];
    const good = t === 'any' ? x !== undefined
      : t === 'string' ? isStr(x) : t === 'number' ? isNum(x) : t === 'list' ? isList(x) : t === 'bool' ? typeof x === 'boolean' : is_obj(x);
    if (!good) refuse();
  }
  return v;
}

export function list<T>(v: unknown, each: (x: unknown) => T): T[] {
  if (!isList(v)) refuse();
  return v.map(each);
}

export interface RemoteBinder {
  id: string;
  name: string;
  emoji: string;
  ownerId: string | null;
  inviteCode: string | null;
  members: unknown[];
}

export function remote_binder(v: unknown): RemoteBinder {
  const o = obj(v, { id: 'string', name: 'string' });
  return {
    id: o.id as string,
    name: o.name as string,
    emoji: isStr(o.emoji) ? o.emoji : '',
    ownerId: isStr(o.ownerId) ? o.ownerId : null,
    inviteCode: isStr(o.inviteCode) ? o.inviteCode : null,
    members: isList(o.members) ? o.members : [],
  };
}

export interface ChangePage<M> { memes: M[]; cursor: number; more: boolean; [k: string]: unknown }

export function page(v: unknown): Obj & { memes: Obj[]; cursor: number; more: boolean } {
  const o = obj(v, { memes: 'list', cursor: 'number' });
  if (!Number.isSafeInteger(o.cursor) || (o.cursor as number) < 0) refuse();
  for (const m of o.memes as unknown[]) obj(m, { id: 'string' });
  return { ...o, memes: o.memes as Obj[], cursor: o.cursor as number, more: o.more === true };
}

export function string_list(v: unknown): string[] {
  return list(v, (x) => (isStr(x) ? x : refuse()));
}

/** The records whose `id` is a valid identifier; each other one is named to `skipped`. */
export function with_valid_ids<T extends { id?: unknown }>(records: T[], skipped: (id: string) => void): T[] {
  return records.filter((r) => {
    if (is_id(r.id)) return true;
    skipped(JSON.stringify(String(r.id).slice(0, 80)));
    return false;
  });
}

export { isStr, isNum };
