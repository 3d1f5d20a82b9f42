// Drawings and masks: PNG data URLs decoded once into images, kept by decoded bytes.
import { load_picture } from '../../media/surfaces';
import { CostCache } from './lru';

const ready = new CostCache<string, HTMLImageElement>(256 * 1024 * 1024);
const loading = new Map<string, Promise<HTMLImageElement>>();

export function load_data_image(url: string): Promise<HTMLImageElement> {
  const have = ready.get(url);
  if (have) return Promise.resolve(have);
  let p = loading.get(url);
  if (!p) {
    p = load_picture(url).then((img) => {
      ready.set(url, img, img.naturalWidth * img.naturalHeight * 4);
      return img;
    }).finally(() => loading.delete(url));
    loading.set(url, p);
  }
  return p;
}

export function data_image_now(url: string | null): HTMLImageElement | undefined {
  return url ? ready.get(url) : undefined;
}

/** Puts an image already in hand (a stroke just painted) so the next draw needs no decode. */
export function remember_data_image(url: string, img: HTMLImageElement): void {
  ready.set(url, img, img.naturalWidth * img.naturalHeight * 4);
}

export function release_images(): void {
  ready.clear();
}
