// The words under a meme's card: its title, else its slug as it is typed, else "Untitled".
import type { Meme } from '../bridge/types';

export function caption(m: Meme): string {
  return m.title || (m.slug ? '/' + m.slug : 'Untitled');
}
