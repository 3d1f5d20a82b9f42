// The title made from the file name a phone gave a drop: camera and app default names give
// none, so the core's own rule or the user names the meme instead.

const DEFAULT_WORDS = [
  'img', 'image', 'pxl', 'vid', 'video', 'mvimg', 'photo', 'screenshot', 'screen shot', 'screen recording',
  'rpreplay', 'dsc', 'dcim', 'pic', 'trim', 'signal', 'whatsapp', 'giphy', 'tenor', 'file', 'download',
];

export function title_from_drop_name(name: string): string {
  const bare = name.replace(/\.[A-Za-z0-9]{2,5}$/, '').trim();
  if (bare === '') return '';
  const lower = bare.toLowerCase();
  if (DEFAULT_WORDS.some((w) => lower.startsWith(w))) return '';
  if (/^[\d\s_.-]+$/.test(bare)) return '';
  // Cut by code point, so an emoji is never split in half.
  return Array.from(bare.replace(/_+/g, ' ')).slice(0, 80).join('');
}
