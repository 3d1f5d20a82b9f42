// Work started from a button that holds the buttons while it runs: `busy` until the work
// settles, and a failure shown as its error toast.
import { useCallback, useState } from 'react';
import { error_text } from '../bridge/transport';
import { error_toast } from './toast_bus';

export function useBusyRun(): [boolean, (work: () => Promise<unknown>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
