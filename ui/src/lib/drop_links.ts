// Finding the one link in dropped or pasted data that has no files.

export interface DropText {
  html?: string;
  uriList?: string;
  text?: string;
}

export function first_img_src(html: string): string | null {
  const tag = /<img\b[^>]*>/i.exec(html) ?? /<img\b[^>]*$/i.exec(html);
  if (!tag) return null;
  const src = /\ssrc="([^"]*)"/i.exec(tag[0]);
  return src ? src[1] : null;
}

export function extract_drop_link(d: DropText): string | null {
  let link: string | null = null;
  if (d.html) {
    const src = first_img_src(d.html);
    if (src && /^https?:/i.test(src)) link = src;
  }
  if (!link && d.uriList) {
    link = d.uriList.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== '' && !l.startsWith('#')) ?? null;
  }
  if (!link && d.text) {
    const t = d.text.trim();
    if (/^https?:\/\/\S+$/i.test(t)) link = t;
  }
  return link ? link.replace(/&amp;/g, '&') : null;
}

export const NOTHING_TO_DROP = 'Drop a picture, GIF, video or a link to one.';
