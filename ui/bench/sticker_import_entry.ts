// The sticker import's benchmark body, bundled as it ships and run in Chromium by
// sticker_import.mjs: the import pass as the dialog runs it, against a bare fetch, decode, PNG
// encode and ingest of the same pictures.
import { make_command_bridge } from '../src/bridge/command_bridge';
import { LoopbackTransport, type BootConfig } from '../src/bridge/loopback_transport';
import { import_stickers } from '../src/imports/sticker_import';
import { ZephoraClient } from '../src/imports/zephora_client';

async function sticker_bench(boot: BootConfig, server: string) {
  const bridge = make_command_bridge(new LoopbackTransport({ ...boot, window: 'main' }));
  const client = new ZephoraClient(bridge);
  await client.requestCode(server, 'bench@example.com');
  await client.verify(server, 'bench@example.com', '123456');
  const lib = await client.library();

  const bare = async (round: number) => {
    const t0 = performance.now();
    for (const s of lib.stickers) {
      const bytes = await client.asset(s.src);
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      c.getContext('2d')!.drawImage(bitmap, 0, 0);
      bitmap.close();
      const png = await c.convertToBlob({ type: 'image/png' });
      await bridge.ingestBytes(png, { title: `${s.name} ${round}`, kind: 'sticker', distinct: true });
    }
    return performance.now() - t0;
  };
  const ours = async () => {
    const t0 = performance.now();
    const r = await import_stickers(bridge, client, { stickers: lib.stickers, folders: lib.folders, binderFor: new Map(), onProgress: () => {} });
    if (r.failed.length) throw new Error(r.failed[0]);
    return performance.now() - t0;
  };
  const b1 = await bare(1);
  const o1 = await ours();
  const b2 = await bare(2);
  const o2 = await ours();
  return { stickers: lib.stickers.length, bare: Math.min(b1, b2), ours: Math.min(o1, o2) };
}

(window as unknown as { bench: unknown }).bench = { sticker_bench };
