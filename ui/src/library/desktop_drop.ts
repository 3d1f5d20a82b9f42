// Drops that the desktop shell took for the library window (WebKitGTK gives the page no files
// for a drop from another program): the shell's event payload read into the page's drop data,
// and the binder of the rail at the drop point. A drop of the window's own drag-out (cards
// dragged from the grid) is marked `own`: its memes are already in the library.
import type { DropData } from '../lib/drop_ingest';

export interface DesktopDrop {
  x: number;
  y: number;
  own: boolean;
  data: DropData;
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);

function image_file(v: unknown): File | null {
  if (!v || typeof v !== 'object') return null;
  const { type, base64 } = v as { type?: unknown; base64?: unknown };
  if (typeof type !== 'string' || typeof base64 !== 'string') return null;
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const ext = type.split('/')[1]?.replace(/[^a-z0-9]/gi, '') || 'png';
  return new File([bytes], `Dropped picture.${ext}`, { type });
}

export function read_desktop_drop(p: unknown): DesktopDrop | null {
  if (!p || typeof p !== 'object') return null;
  const o = p as Record<string, unknown>;
  if (typeof o.x !== 'number' || typeof o.y !== 'number') return null;
  const paths = Array.isArray(o.paths) ? o.paths.filter((x): x is string => typeof x === 'string' && x !== '') : [];
  const image = image_file(o.image);
  return {
    x: o.x,
    y: o.y,
    own: o.own === true,
    data: { files: image ? [image] : [], paths, uriList: text(o.uriList), text: text(o.text), html: text(o.html) },
  };
}

/** The id of the rail binder at a point of the window, or null. */
export function binder_at(x: number, y: number, doc: Document = document): string | null {
  const el = doc.elementFromPoint(x, y);
  const b = el?.closest<HTMLElement>('[data-binder]');
  return b?.dataset.binder ?? null;
}

/** The toast after the window's own cards were dropped onto a binder. */
export function added_text(n: number, binder: string): string {
  return (n === 1 ? 'Added to ' : `Added ${n} memes to `) + binder;
}
