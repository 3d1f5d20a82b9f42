// The phone drop page's address as the dialog shows it: host and path, without the scheme.

export function drop_page_host(link: string): string {
  try {
    const u = new URL(link);
    return `${u.host}${u.pathname}`;
  } catch {
    return link;
  }
}
