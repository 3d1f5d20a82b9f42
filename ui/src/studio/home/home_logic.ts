// The Studio home's rules, free of the page: starter pages and classic layouts as data, the
// time since a project changed, which unsaved projects are "from before this update", the
// remix strip's order, and where "Collage these" puts its pictures.
import type { Meme } from '../../bridge/types';

export interface ProjectSummary {
  id: string;
  name: string;
  thumb: string | null;
  memeId: string | null;
  unsaved: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface Starter { id: string; name: string; hint: string; width: number; height: number; background: string | null; docName?: string }

export const studio_starters: Starter[] = [
  { id: 'square', name: 'Square', hint: '1080 × 1080', width: 1080, height: 1080, background: '#ffffff' },
  { id: 'wide', name: 'Wide', hint: '1200 × 675', width: 1200, height: 675, background: '#ffffff' },
  { id: 'tall', name: 'Story', hint: '1080 × 1920', width: 1080, height: 1920, background: '#ffffff' },
  { id: 'clear', name: 'Transparent', hint: '800 × 800 sticker', width: 800, height: 800, background: null, docName: 'Untitled sticker' },
];

export type LayoutLayer =
  | { kind: 'panel'; name: string; x: number; y: number; w: number; h: number }
  | { kind: 'plain'; text: string; x: number; y: number; width: number; size?: number; weight?: number }
  | { kind: 'classic'; text: string; x: number; y: number; size: number };

export interface Layout { id: string; name: string; hint: string; width: number; height: number; layers: LayoutLayer[] }

const GRID_WORDS = ['Me', 'Also me', 'Still me', 'Me again'];
const BRAIN_WORDS = ['The obvious idea', 'A better idea', 'A clever idea', 'Transcendence'];

export const studio_layouts: Layout[] = [
  {
    id: 'two-choice', name: 'Nah / Yeah', hint: 'Two pictures, two reactions', width: 1000, height: 1000,
    layers: [
      { kind: 'panel', name: 'Top picture', x: 0, y: 0, w: 500, h: 500 },
      { kind: 'panel', name: 'Bottom picture', x: 0, y: 500, w: 500, h: 500 },
      { kind: 'plain', text: 'The thing you don\'t want', x: 750, y: 250, width: 440 },
      { kind: 'plain', text: 'The thing you do', x: 750, y: 750, width: 440 },
    ],
  },
  {
    id: 'top-bottom', name: 'Before / After', hint: 'Two stacked panels', width: 1000, height: 1000,
    layers: [
      { kind: 'panel', name: 'Before', x: 0, y: 0, w: 1000, h: 500 },
      { kind: 'panel', name: 'After', x: 0, y: 500, w: 1000, h: 500 },
      { kind: 'classic', text: 'Before', x: 500, y: 60, size: 0.08 },
      { kind: 'classic', text: 'After', x: 500, y: 560, size: 0.08 },
    ],
  },
  {
    id: 'grid', name: 'Four of a kind', hint: '2 × 2 grid', width: 1000, height: 1000,
    layers: [1, 2, 3, 4].flatMap((n): LayoutLayer[] => {
      const c = (n - 1) % 2, r = Math.floor((n - 1) / 2);
      return [
        { kind: 'panel', name: `Panel ${n}`, x: 500 * c + 4, y: 500 * r + 4, w: 492, h: 492 },
        { kind: 'classic', text: GRID_WORDS[n - 1], x: 500 * c + 250, y: 500 * r + 450, size: 0.055 },
      ];
    }),
  },
  {
    id: 'brain', name: 'Galaxy brain', hint: 'Four rows, escalating', width: 1000, height: 1400,
    layers: [1, 2, 3, 4].flatMap((n): LayoutLayer[] => [
      { kind: 'panel', name: `Level ${n}`, x: 500, y: 350 * (n - 1), w: 500, h: 350 },
      { kind: 'plain', text: BRAIN_WORDS[n - 1], x: 250, y: 350 * (n - 1) + 175, width: 440 },
    ]),
  },
  {
    id: 'caption', name: 'Caption on top', hint: 'White bar, one picture', width: 1000, height: 1100,
    layers: [
      { kind: 'panel', name: 'Picture', x: 0, y: 220, w: 1000, h: 880 },
      { kind: 'plain', text: 'When the meeting could have been an email', x: 500, y: 110, width: 920, size: 0.055, weight: 600 },
    ],
  },
];

/** "just now", "{n} min ago", "{n} h ago" or the local date. */
export function time_ago(then: number, now = Date.now()): string {
  const s = (now - then) / 1000;
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.round(s / 60)} min ago`;
  if (s < 86400) return `${Math.round(s / 3600)} h ago`;
  return new Date(then).toLocaleDateString();
}

/** Unsaved projects split into the current ones and those from before the projects moved. */
export function split_projects(rows: ProjectSummary[], migratedAt: number): { current: ProjectSummary[]; older: ProjectSummary[] } {
  const unsaved = rows.filter((p) => p.unsaved);
  const isOlder = (p: ProjectSummary) => !p.memeId && migratedAt > 0 && p.createdAt < migratedAt;
  return { current: unsaved.filter((p) => !isOlder(p)), older: unsaved.filter(isOlder) };
}

/** "Changes to a meme in your binder" when its meme is still in the library, else "New". */
export function project_line(p: ProjectSummary, memes: Meme[], now = Date.now()): string {
  const ofMeme = !!p.memeId && memes.some((m) => m.id === p.memeId);
  return `${ofMeme ? 'Changes to a meme in your binder' : 'New'} · ${time_ago(p.updatedAt, now)}`;
}

export function discard_question(p: ProjectSummary, memes: Meme[]): string {
  const ofMeme = !!p.memeId && memes.some((m) => m.id === p.memeId);
  return ofMeme
    ? `Discard the unsaved changes to “${p.name}”? The meme in your binder stays as it is.`
    : `Discard “${p.name}”? It was never saved.`;
}

/** The remix strip without search: templates first, then by use, then newest. */
export function remix_order(memes: Meme[]): Meme[] {
  const templ = (m: Meme) => (m.template && m.template.trim() ? 1 : 0);
  return [...memes].sort((a, b) => templ(b) - templ(a) || b.useCount - a.useCount || b.createdAt - a.createdAt);
}

export const REMIX_LIMIT = 24;

/** Where "Collage these" puts picture n of four on a 1080 page, and its scale. */
export function collage_spot(n: number, m: Pick<Meme, 'width' | 'height'>): { x: number; y: number; scale: number } {
  const c = n % 2, r = Math.floor(n / 2);
  const w = m.width || 500, h = m.height || 500;
  return { x: 270 + 540 * c, y: 270 + 540 * r, scale: Math.min(500 / w, 500 / h) };
}
