// The viewer's next meme: a step through its list that wraps around at both ends.
import type { Meme } from '../bridge/types';

export function step(list: Meme[], currentId: string, delta: number): string {
  const i = Math.max(0, list.findIndex((m) => m.id === currentId));
  return list[(i + delta + list.length) % list.length].id;
}
