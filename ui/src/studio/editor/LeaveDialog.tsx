// Asked when leaving with unsaved changes: discard, keep for later, or save.
import { Dialog } from '../../components/Dialog';

export function LeaveDialog({ title, body, saveLabel, onDiscard, onKeep, onSave, onClose }: {
  title: string; body: string; saveLabel: string; onDiscard: () => void; onKeep: () => void; onSave: () => void; onClose: () => void;
}) {
  return (
    <Dialog title={title} size="small" onClose={onClose}
      footer={<>
        <button type="button" onClick={onDiscard}>Discard changes</button>
        <button type="button" onClick={onKeep}>Keep for later</button>
        <button type="button" className="primary" autoFocus onClick={onSave}>{saveLabel}</button>
      </>}>
      <p>{body}</p>
    </Dialog>
  );
}
