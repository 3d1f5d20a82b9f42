// The steps of the bulk panel's actions, one per picked meme, and how their outcome is told.

import type { CommandBridge } from '../bridge/command_bridge';
import type { Binder, Meme } from '../bridge/types';
import { may_delete, may_take_out } from '../lib/permissions';
import { add_tags } from '../lib/tags';

/** A step answers normally (done, or skipped) or throws (a failure). */
export type Step = (m: Meme) => Promise<void>;

export async function run_steps(memes: Meme[], step: Step): Promise<number> {
  let failures = 0;
  for (const m of memes) {
    try {
      await step(m);
    } catch {
      failures++;
    }
  }
  return failures;
}

export function outcome_text(label: string, failures: number, total: number): { text: string; tone?: 'error' } {
  if (failures === 0) return { text: label };
  return { text: `${label} — ${failures} of ${total} couldn't be changed`, tone: 'error' };
}

export type BinderState = 'none' | 'some' | 'all';

export function binder_state(memes: Meme[], binderId: string): BinderState {
  const k = memes.filter((m) => m.binders.includes(binderId)).length;
  return k === 0 ? 'none' : k === memes.length ? 'all' : 'some';
}

type B = Pick<CommandBridge, 'setMembership' | 'updateMeme' | 'deleteMeme'>;

const refused = () => Promise.reject(new Error('not allowed'));

export const bulk = {
  addToBinder: (b: B, binder: Binder): Step => (m) => (m.binders.includes(binder.id) ? Promise.resolve() : b.setMembership(binder.id, m.id, true).then(() => {})),
  takeOut: (b: B, binder: Binder, me: string | null): Step => (m) => (may_take_out(m, binder, me) ? b.setMembership(binder.id, m.id, false).then(() => {}) : refused()),
  addTags: (b: B, tags: string[]): Step => (m) => (tags.every((t) => m.tags.includes(t)) ? Promise.resolve() : b.updateMeme(m.id, { tags: add_tags(m.tags, tags) }).then(() => {})),
  removeTag: (b: B, tag: string): Step => (m) => (m.tags.includes(tag) ? b.updateMeme(m.id, { tags: m.tags.filter((t) => t !== tag) }).then(() => {}) : Promise.resolve()),
  favorite: (b: B, value: boolean): Step => (m) => b.updateMeme(m.id, { favorite: value }).then(() => {}),
  kind: (b: B, kind: 'image' | 'sticker'): Step => (m) => b.updateMeme(m.id, { kind }).then(() => {}),
  /** The same rule as the details panel: someone else's meme only when the user owns its shared binders. */
  delete: (b: B, binders: Binder[], me: string | null): Step => (m) => (may_delete(m, binders, me) ? b.deleteMeme(m.id).then(() => {}) : refused()),
};

/** Tags of the picked memes, most used first, then by name. */
export function picked_tags(memes: Meme[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const m of memes) for (const t of m.tags) counts.set(t, (counts.get(t) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}
