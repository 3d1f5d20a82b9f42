// The line icons: a 24-unit view box, stroke 2.25, round caps and joins, 18 px by default.
import type { ReactNode } from 'react';

const P: Record<string, ReactNode> = {
  search: <><circle cx="11" cy="11" r="7" /><path d="M20 20l-3.5-3.5" /></>,
  plus: <path d="M12 5v14M5 12h14" />,
  link: <><path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" /><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" /></>,
  clipboard: <><rect x="6" y="4" width="12" height="17" rx="2" /><path d="M9 4h6v3H9z" /></>,
  copy: <><rect x="8" y="8" width="12" height="12" rx="2" /><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3" /></>,
  star: <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3 6.4 20.2l1.1-6.2L3 9.6l6.2-.9z" />,
  trash: <><path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" /></>,
  folder: <path d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z" />,
  people: <><circle cx="9" cy="8" r="3.5" /><path d="M2.5 20a6.5 6.5 0 0 1 13 0" /><path d="M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6.5 6.5 0 0 1 3.5 6" /></>,
  'person-add': <><circle cx="10" cy="8" r="3.5" /><path d="M3.5 20a6.5 6.5 0 0 1 13 0M19 8v6M16 11h6" /></>,
  gear: <><circle cx="12" cy="12" r="3" /><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1" /></>,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  pen: <path d="M4 20l4-1 11-11-3-3L5 16z" />,
  text: <path d="M5 6V4h14v2M12 4v16M9 20h6" />,
  scissors: <><circle cx="6" cy="6" r="3" /><circle cx="6" cy="18" r="3" /><path d="M8.5 8L20 19M8.5 16L20 5" /></>,
  grip: <><circle cx="9" cy="6" r="1" /><circle cx="15" cy="6" r="1" /><circle cx="9" cy="12" r="1" /><circle cx="15" cy="12" r="1" /><circle cx="9" cy="18" r="1" /><circle cx="15" cy="18" r="1" /></>,
  download: <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />,
  'open-external': <path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />,
  check: <path d="M5 12l5 5 9-10" />,
  play: <path d="M7 4l13 8-13 8z" />,
  picture: <><rect x="3" y="4" width="18" height="16" rx="2" /><circle cx="9" cy="10" r="2" /><path d="M21 17l-5-5-9 8" /></>,
  sticker: <path d="M4 4h16v9l-7 7H4zM13 20v-5a2 2 0 0 1 2-2h5" />,
  film: <><rect x="3" y="4" width="18" height="16" rx="2" /><path d="M7 4v16M17 4v16M3 9h4M3 15h4M17 9h4M17 15h4" /></>,
  layers: <path d="M12 3l9 5-9 5-9-5zM3 13l9 5 9-5" />,
  hash: <path d="M9 3L7 21M17 3l-2 18M4 8h17M3 16h17" />,
  refresh: <path d="M20 11a8 8 0 1 0-2 6M20 4v7h-7" />,
  'log-out': <path d="M15 4h4a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-4M10 16l-4-4 4-4M6 12h10" />,
  key: <><circle cx="8" cy="15" r="4" /><path d="M11 12l9-9M17 6l3 3" /></>,
  picker: <><rect x="3" y="3" width="18" height="18" rx="3" /><path d="M8 15l8-8" /></>,
  grid: <path d="M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z" />,
  send: <path d="M21 3L3 10l7 3 3 7z" />,
  expand: <path d="M4 10V4h6M20 14v6h-6M4 4l7 7M20 20l-7-7" />,
  crop: <path d="M6 2v16h16M2 6h16v16" />,
  phone: <><rect x="6" y="2" width="12" height="20" rx="2" /><path d="M11 18h2" /></>,
  sparkle: <path d="M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z" />,
  chevron: <path d="M9 6l6 6-6 6" />,
  book: <path d="M4 4h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4zM20 4h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z" />,
  undo: <path d="M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-4" />,
  redo: <path d="M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h4" />,
  eye: <><path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z" /><circle cx="12" cy="12" r="3" /></>,
  lock: <><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 8 0v4" /></>,
  wand: <path d="M4 20L16 8M14 4v2M18 8h2M18 4l-1 1" />,
  'eye-off': <><path d="M9.9 5.2A9.7 9.7 0 0 1 12 5c6 0 10 7 10 7a17 17 0 0 1-3 3.7M6.6 6.6C3.9 8.4 2 12 2 12s4 7 10 7a9.6 9.6 0 0 0 5.4-1.6" /><path d="M3 3l18 18M9.9 9.9a3 3 0 0 0 4.2 4.2" /></>,
  unlock: <><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 7.7-1.5" /></>,
  brush: <><path d="M20 4L10.5 13.5" /><path d="M10 14c-2.5 0-4 1.5-4 3.5 0 1-1 2-2 2.5 2.5 1 7 .5 8-2.5a3 3 0 0 0-2-3.5z" /></>,
  eraser: <><path d="M8 20h12" /><path d="M5.5 15.5l9-9a2 2 0 0 1 2.8 0l1.7 1.7a2 2 0 0 1 0 2.8L11 19H8.5z" /><path d="M10 11l4.5 4.5" /></>,
  'pen-tool': <><path d="M12 19l7-7 3 3-7 7z" /><path d="M18 13l-1.5-7.5L3 3l2.5 13.5L13 18z" /><path d="M3 3l7.6 7.6" /><circle cx="11" cy="11" r="2" /></>,
  shapes: <><rect x="3" y="13" width="8" height="8" rx="1" /><circle cx="17" cy="17" r="4" /><path d="M12 3l4.5 7.5h-9z" /></>,
  pointer: <path d="M5 3l5.5 17 2.5-7 7-2.5z" />,
  hand: <path d="M8 13V5.5a1.5 1.5 0 0 1 3 0V12M11 11.5v-8a1.5 1.5 0 0 1 3 0V12M14 5.5a1.5 1.5 0 0 1 3 0V13M17 8.5a1.5 1.5 0 0 1 3 0V15a6 6 0 0 1-6 6h-1.5a6 6 0 0 1-4.7-2.3L4.3 14.5a1.6 1.6 0 0 1 2.4-2.1L8 14" />,
  pause: <path d="M8 5v14M16 5v14" />,
  mask: <><path d="M3 7c3-1.5 6-2 9-2s6 .5 9 2c0 7-4 11-9 11S3 14 3 7z" /><path d="M7.5 11c.8-.7 2.2-.7 3 0M13.5 11c.8-.7 2.2-.7 3 0" /></>,
  'frame-dashed': <path d="M4 8V5a1 1 0 0 1 1-1h3M10.5 4h3M16 4h3a1 1 0 0 1 1 1v3M20 10.5v3M20 16v3a1 1 0 0 1-1 1h-3M13.5 20h-3M8 20H5a1 1 0 0 1-1-1v-3M4 13.5v-3" />,
};

/** Every icon name the set draws. */
export const ICON_NAMES = Object.keys(P);

export function Icon({ name, size = 18, filled = false, title }: { name: string; size?: number; filled?: boolean; title?: string }) {
  return (
    <svg className={`icon icon-${name}`} width={size} height={size} viewBox="0 0 24 24" fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor" strokeWidth={2.25} strokeLinecap="round" strokeLinejoin="round" aria-hidden={title ? undefined : true} role={title ? 'img' : undefined}>
      {title && <title>{title}</title>}
      {P[name] ?? <circle cx="12" cy="12" r="8" />}
    </svg>
  );
}
