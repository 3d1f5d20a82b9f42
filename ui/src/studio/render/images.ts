// Drawings and masks: PNG data URLs decoded once into images, kept by decoded bytes.
import { load_picture } from '../../media/surfaces';
import { CostCache, load_once } from './lru';

const ready = new CostCache<string, HTMLImageElement>(256 * 1024 * 1024);
const loading = new Map<string, Promise<HTMLImageElement>>();

const image_bytes = (img: HTMLImageElement) => img.naturalWidth * img.naturalHeight * 4;

export function load_data_image(url: string): Promise<HTMLImageElement> {
  return load_once(ready, loading, url, () => load_picture(url), image_bytes);
}

export function data_image_now(url: string | null): HTMLImageElement | undefined {
  return url ? ready.get(url) : undefined;
}

/** Puts an image already in hand (a stroke just painted) so the next draw needs no decode. */
export function remember_data_image(url: string, img: HTMLImageElement): void {
  ready.set(url, img, image_bytes(img));
}

export function release_images(): void {
  ready.clear();
}
