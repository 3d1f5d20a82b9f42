// Drops the desktop shell took while the Studio is shown (WebKitGTK gives the page no files for
// a drop from another program, so the shell reads them and the library window hears of them):
// handed to the Studio screen on show, the newest taker first. A screen that shows a drop target
// takes them while it is mounted; what no screen takes is left alone.

/** What a drop from another program holds: pictures the shell read, file paths, links or text. */
export interface HandedDrop {
  /** Where it was let go, in the window's coordinates. */
  x: number;
  y: number;
  files: File[];
  paths?: string[];
  uriList?: string;
  text?: string;
  html?: string;
}

export function is_media_file(f: { type: string }): boolean {
  return f.type.startsWith('image/') || f.type.startsWith('video/');
}

const MEDIA_EXT = /\.(png|jpe?g|gif|webp|apng|avif|bmp|svg|mp4|m4v|webm|mov|mkv|ogv|avi)$/i;

/** Paths that name pictures or videos by their extension (the core sniffs the content itself). */
export function media_paths(paths: readonly string[]): string[] {
  return paths.filter((p) => MEDIA_EXT.test(p));
}

/** Answers whether it took the drop. */
export type DropTaker = (d: HandedDrop) => boolean;

const takers: DropTaker[] = [];

/** Takes the shell's drops until the answered function is called. */
export function take_handed_drops(taker: DropTaker): () => void {
  takers.push(taker);
  return () => {
    const i = takers.indexOf(taker);
    if (i >= 0) takers.splice(i, 1);
  };
}

/** Hands a drop to the Studio screen on show; false when none took it. */
export function hand_drop(d: HandedDrop): boolean {
  for (let i = takers.length - 1; i >= 0; i--) if (takers[i](d)) return true;
  return false;
}
