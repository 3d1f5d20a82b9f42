// The module worker that runs pixel operations off the page's thread.
import { pixel_ops, type PixelOp } from './pixel_ops';

interface Job { id: number; op: PixelOp; arg: unknown }

self.onmessage = (e: MessageEvent<Job>) => {
  const { id, op, arg } = e.data;
  try {
    const result = (pixel_ops[op] as (a: unknown) => unknown)(arg);
    (self as unknown as Worker).postMessage({ id, result });
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
