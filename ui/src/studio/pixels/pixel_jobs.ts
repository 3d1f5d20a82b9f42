// Runs a pixel operation in the module worker, one worker for the page, answers matched by id.
// Where no worker can start (tests in Node, a page without workers, a worker that fails to load) the operation runs inline.
import { pixel_ops, type PixelOp, type PixelOps } from './pixel_ops';

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, { op: PixelOp; arg: unknown; resolve: (v: unknown) => void; reject: (e: Error) => void }>();

function run_inline(op: PixelOp, arg: unknown): unknown {
  return (pixel_ops[op] as (a: unknown) => unknown)(arg);
}

function the_worker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === 'function' ? new Worker(new URL('./pixel_worker.ts', import.meta.url), { type: 'module' }) : null;
  } catch {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (e: MessageEvent<{ id: number; result?: unknown; error?: string }>) => {
      const w = waiting.get(e.data.id);
      if (!w) return;
      waiting.delete(e.data.id);
      if (e.data.error !== undefined) w.reject(new Error(e.data.error));
      else w.resolve(e.data.result);
    };
    worker.onerror = () => {
      // A worker that cannot load: everything waiting, and everything after, runs inline.
      worker = null;
      for (const [, w] of waiting) {
        try { w.resolve(run_inline(w.op, w.arg)); } catch (err) { w.reject(err as Error); }
      }
      waiting.clear();
    };
  }
  return worker;
}

export function run_pixel_op<K extends PixelOp>(op: K, arg: Parameters<PixelOps[K]>[0]): Promise<ReturnType<PixelOps[K]>> {
  const w = the_worker();
  if (!w) return Promise.resolve().then(() => run_inline(op, arg) as ReturnType<PixelOps[K]>);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { op, arg, resolve: resolve as (v: unknown) => void, reject });
    w.postMessage({ id, op, arg });
  });
}
