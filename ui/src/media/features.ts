// Feature tests for the web view's media facilities. WebKitGTK lacks some that Chromium has
// (ImageDecoder, WebP encoding through toBlob), so each has a tested fallback.

let webpEncoding: Promise<boolean> | null = null;

export function has_image_decoder(): boolean {
  return typeof (globalThis as { ImageDecoder?: unknown }).ImageDecoder === 'function';
}

/** Whether canvas.toBlob really writes WebP (WebKitGTK silently gives PNG instead). */
export function canvas_encodes_webp(): Promise<boolean> {
  if (!webpEncoding) {
    webpEncoding = new Promise((resolve) => {
      try {
        const c = document.createElement('canvas');
        c.width = c.height = 2;
        c.getContext('2d')?.fillRect(0, 0, 1, 1);
        c.toBlob((b) => resolve(!!b && b.type === 'image/webp'), 'image/webp', 0.8);
      } catch {
        resolve(false);
      }
    });
  }
  return webpEncoding;
}
