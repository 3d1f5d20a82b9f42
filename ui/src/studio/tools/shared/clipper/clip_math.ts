// The link clipper's rules: what counts as a link, typed times, the opening stretch and the
// typed-time clamps, and the close-up track's window.
import { MIN_TRIM } from '../trim_math';

export const LONGEST_STRETCH = 30;

/** A web link of the http or https scheme (letters in any case) with no white space. */
export function is_link(text: string): boolean {
  return /^https?:\/\/\S+$/i.test(text.trim());
}

const NUMBER = /^(?:\d+(?:\.\d*)?|\.\d+)$/;

/** Seconds from a typed time, or null. A plain number is a finite decimal of seconds; "1:02:03"
 *  is base 60; "1h2m3.5s" names its parts. Anything else, an empty text too, is no time. */
export function parse_time(text: string): number | null {
  const t = text.trim();
  if (!t) return null;
  if (NUMBER.test(t)) return Number(t);
  if (t.includes(':')) {
    const parts = t.split(':');
    if (parts.length < 2 || !parts.every((p) => NUMBER.test(p.trim()))) return null;
    return parts.reduce((acc, p) => acc * 60 + Number(p.trim()), 0);
  }
  const m = /^(?:(\d+(?:\.\d+)?)h)?\s*(?:(\d+(?:\.\d+)?)m)?\s*(?:(\d+(?:\.\d*)?|\.\d+)s)?$/i.exec(t);
  if (!m || (m[1] === undefined && m[2] === undefined && m[3] === undefined)) return null;
  return Number(m[1] ?? 0) * 3600 + Number(m[2] ?? 0) * 60 + Number(m[3] ?? 0);
}

/** A duration the clipper can rely on: finite and positive, else unknown. */
export function known_duration(d: number | null | undefined): number | null {
  return typeof d === 'number' && Number.isFinite(d) && d > 0 ? d : null;
}

/** The stretch a link opens with: at the link's own start (clamped into the video), 5 s long. */
export function opening_stretch(duration: number | null | undefined, infoStart: number | null | undefined): { start: number; end: number } {
  const d = known_duration(duration);
  const own = typeof infoStart === 'number' && Number.isFinite(infoStart) ? Math.max(0, infoStart) : 0;
  if (d === null) return { start: own, end: own + 5 };
  const start = Math.min(own, Math.max(0, d - 1));
  return { start, end: Math.min(start + 5, d) };
}

/** A typed start: kept inside the video, the end pushed out to stay at least 0.2 s after it. */
export function typed_start(value: number, end: number, duration: number | null): { start: number; end: number } {
  const hi = duration === null ? Infinity : duration - MIN_TRIM;
  const s = Math.min(Math.max(value, 0), hi);
  return { start: s, end: Math.max(end, s + MIN_TRIM) };
}

export function typed_end(value: number, start: number, duration: number | null): { start: number; end: number } {
  const hi = duration === null ? Infinity : duration;
  return { start, end: Math.min(Math.max(value, start + MIN_TRIM), hi) };
}

/** The close-up track's window for a video longer than 90 s. */
export function close_up_window(start: number, end: number, duration: number): { lo: number; hi: number } {
  const len = end - start;
  const lo = Math.max(0, Math.min(start - 30, duration - len - 60));
  return { lo, hi: Math.min(duration, lo + len + 60) };
}

export function stretch_ok(start: number, end: number): boolean {
  const len = end - start;
  return len > 0 && len <= LONGEST_STRETCH + 1e-9;
}

// Sites by their host (and the hosts below them), as people name them.
const SITES: [string[], string][] = [
  [['youtube.com', 'youtu.be', 'youtube-nocookie.com'], 'YouTube'], [['vimeo.com'], 'Vimeo'], [['tiktok.com'], 'TikTok'],
  [['reddit.com', 'redd.it'], 'Reddit'], [['twitch.tv'], 'Twitch'], [['twitter.com', 'x.com'], 'X'],
  [['instagram.com'], 'Instagram'], [['facebook.com', 'fb.watch'], 'Facebook'], [['streamable.com'], 'Streamable'],
  [['dailymotion.com', 'dai.ly'], 'Dailymotion'], [['imgur.com'], 'Imgur'], [['tumblr.com'], 'Tumblr'],
  [['bilibili.com', 'b23.tv'], 'Bilibili'], [['kick.com'], 'Kick'], [['bsky.app'], 'Bluesky'],
];

/**
 * The name of the site a link is on, for people: the site's own name for the well-known ones,
 * else the link's host. The video tools' extractor name ("youtube:tab", "generic") is theirs,
 * and only stands in when the link has no host.
 */
export function site_name(link: string, extractor = ''): string {
  let host = '';
  try { host = new URL(link.trim()).hostname.toLowerCase(); } catch { host = ''; }
  if (!host) return extractor;
  for (const [hosts, name] of SITES) if (hosts.some((h) => host === h || host.endsWith(`.${h}`))) return name;
  return host.replace(/^www\./, '');
}
