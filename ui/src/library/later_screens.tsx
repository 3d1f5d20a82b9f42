// Screens of the library window that other parts of the front end provide (settings, imports,
// phones, compose, the Studio). Until they are plugged in, each opens as a short note.
import { Dialog } from '../components/Dialog';

export function LaterDialog({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <Dialog title={title} onClose={onClose}>
      <p className="muted">This part of Quipstack isn’t in this build yet.</p>
    </Dialog>
  );
}
