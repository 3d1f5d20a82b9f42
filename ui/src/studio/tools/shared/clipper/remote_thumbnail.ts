// A link's thumbnail as the page may show it: the page admits pictures only from itself, data:
// and blob:, so an http or https thumbnail is fetched into a blob; anything else, or a fetch
// that fails, is left out.
export async function remote_thumbnail(url: string | null | undefined, fetcher: typeof fetch = fetch): Promise<string | null> {
  if (!url || !/^https?:\/\//i.test(url)) return null;
  try {
    const r = await fetcher(url);
    if (!r.ok) return null;
    const b = await r.blob();
    if (!b.type.startsWith('image/')) return null;
    return URL.createObjectURL(b);
  } catch {
    return null;
  }
}
