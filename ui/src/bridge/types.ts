// The records the core hands to the front end (library, binders, settings) as the page reads
// them. Keys and meanings follow the core's JSON forms; every key is always present.

export type MemeKind = 'image' | 'gif' | 'video' | 'sticker';

export interface Meme {
  id: string;
  sha256: string;
  kind: MemeKind;
  mime: string;
  ext: string;
  bytes: number;
  width: number | null;
  height: number | null;
  title: string;
  slug: string;
  sourceUrl: string | null;
  template: string | null;
  parentId: string | null;
  favorite: boolean;
  useCount: number;
  lastUsedAt: number | null;
  ownerId: string | null;
  ownerName: string | null;
  thumb: string | null;
  dirty: boolean;
  createdAt: number;
  updatedAt: number;
  foundText: string | null;
  suggestion: string | null;
  describedAt: number | null;
  tags: string[];
  binders: string[];
  path: string;
}

export interface Member {
  id: string;
  name: string;
  role: string;
  memes: number;
}

export interface Binder {
  id: string;
  name: string;
  emoji: string;
  shared: boolean;
  ownerId: string | null;
  inviteCode: string | null;
  /** Remote JSON: read it through `binder_members`, never directly. */
  members: unknown;
  cursor: number;
  position: number;
  createdAt: number;
  count: number;
}

export type SettingsMap = Record<string, unknown>;

export interface BootstrapData {
  memes: Meme[];
  binders: Binder[];
  settings: SettingsMap;
  mediaDir: string;
  thumbsDir: string;
  platform: string;
  /** What the core calls the library this answer holds; asked with it, it answers what changed. */
  version?: string;
  /** Only in the answer of a window's first screen: how many memes the whole library holds. */
  total?: number;
}

/** What changed since the answer of version `since` (the bootstrap asked with `since`). */
export interface LibraryChanges {
  since: string;
  /** The memes added or changed, in the library's order. */
  memes: Meme[];
  /** For each meme of `memes`, the id of the meme that follows it in the whole list (null: the last). */
  next: (string | null)[];
  /** The ids of memes deleted. */
  removed: string[];
  /** Whole, and only when a binder or a membership changed. */
  binders?: Binder[];
  /** Whole, and only when a setting changed. */
  settings?: SettingsMap;
  mediaDir: string;
  thumbsDir: string;
  platform: string;
  version: string;
}

export interface MemePatch {
  title?: string;
  slug?: string;
  favorite?: boolean;
  template?: string | null;
  tags?: string[];
  width?: number;
  height?: number;
  kind?: MemeKind;
  foundText?: string;
  suggestion?: string | null;
}

export interface BinderUpsert {
  id: string;
  name: string;
  emoji?: string;
  shared?: boolean;
  ownerId?: string | null;
  inviteCode?: string | null;
  members?: unknown;
}

export interface VisualHit {
  id: string;
  score: number;
}

export interface SearchStatus {
  ready: boolean;
  [key: string]: unknown;
}
