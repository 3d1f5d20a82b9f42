// Asking before destructive actions, inside the page (the same in every web view): the dialog
// of the question `ask` (./ask.ts) put up.
import { useSyncExternalStore } from 'react';
import { answer, on_question, open_question } from './ask';
import { Dialog } from './Dialog';

export function ConfirmHost() {
  const a = useSyncExternalStore(on_question, open_question);
  if (!a) return null;
  return (
    <Dialog title="Are you sure?" size="small" onClose={() => answer(false)}
      footer={<>
        <button type="button" onClick={() => answer(false)}>Cancel</button>
        <button type="button" className="primary confirm-yes" autoFocus onClick={() => answer(true)}>OK</button>
      </>}>
      <p>{a.text}</p>
    </Dialog>
  );
}
