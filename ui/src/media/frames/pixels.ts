// Pure operations on RGBA pixel lists: sizing, transparency sampling, colour distance and the
// border flood that cuts a subject out of its background. No drawing, so all run under Vitest.

/** Scale factor min(1, maxW ÷ w, maxH ÷ h) and the sides it gives (rounded, at least 1). */
export function fit_box(w: number, h: number, maxW: number, maxH: number = maxW): { scale: number; width: number; height: number } {
  const scale = Math.min(1, maxW / w, maxH / h);
  return { scale, width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

/** Whether any sampled pixel (every fourth) has alpha below 128. */
export function has_transparency(px: Uint8ClampedArray | Uint8Array): boolean {
  for (let i = 3; i < px.length; i += 16) if (px[i] < 128) return true;
  return false;
}

/** Euclidean distance of the red, green and blue of pixel a at offset ia and b at ib. */
export function colour_distance(a: ArrayLike<number>, b: ArrayLike<number>, ia = 0, ib = 0): number {
  const dr = a[ia] - b[ib], dg = a[ia + 1] - b[ib + 1], db = a[ia + 2] - b[ib + 2];
  return Math.sqrt(dr * dr + dg * dg + db * db);
}

/**
 * The cut of a picture whose background touches its border: 0 for every pixel the background
 * flood reaches from the four borders, 255 for the rest. The flood steps to a neighbour that is
 * fully transparent, or within `tolerance` of the pixel it comes from and within the drift
 * limit of the border colour it started at, so it follows gentle gradients without wandering.
 */
export function border_flood_cut(px: Uint8ClampedArray | Uint8Array, width: number, height: number, tolerance = 32, drift = 0): Uint8Array {
  const n = width * height;
  const cut = new Uint8Array(n).fill(255);
  if (n === 0) return cut;
  const limit = drift > 0 ? drift : Math.max(70, 3 * tolerance);
  const origin = new Int32Array(n);
  const queue = new Int32Array(n);
  let head = 0, tail = 0;
  const mark = (i: number, o: number) => {
    cut[i] = 0;
    origin[i] = o;
    queue[tail++] = i;
  };
  for (let x = 0; x < width; x++) {
    for (const y of height > 1 ? [0, height - 1] : [0]) {
      const i = y * width + x;
      if (cut[i]) mark(i, i);
    }
  }
  for (let y = 1; y < height - 1; y++) {
    for (const x of width > 1 ? [0, width - 1] : [0]) {
      const i = y * width + x;
      if (cut[i]) mark(i, i);
    }
  }
  const t2 = tolerance * tolerance, l2 = limit * limit;
  const d2 = (a: number, b: number) => {
    const dr = px[a] - px[b], dg = px[a + 1] - px[b + 1], db = px[a + 2] - px[b + 2];
    return dr * dr + dg * dg + db * db;
  };
  const visit = (from: number, to: number) => {
    if (!cut[to]) return;
    const o = origin[from];
    const ok = px[to * 4 + 3] === 0 || (d2(to * 4, from * 4) <= t2 && d2(to * 4, o * 4) <= l2);
    if (ok) mark(to, o);
  };
  while (head < tail) {
    const i = queue[head++];
    const x = i % width, y = (i - x) / width;
    if (x > 0) visit(i, i - 1);
    if (x < width - 1) visit(i, i + 1);
    if (y > 0) visit(i, i - width);
    if (y < height - 1) visit(i, i + width);
  }
  return cut;
}
