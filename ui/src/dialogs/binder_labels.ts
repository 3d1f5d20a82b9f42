// The binder dialog's title and main button, by whether it edits and whether it shares.
import type { Binder } from '../bridge/types';

export function binder_dialog_title(editing: boolean, shared: boolean): string {
  return editing ? 'Edit binder' : shared ? 'New shared binder' : 'New binder';
}

export function binder_main_label(binder: Binder | undefined, shared: boolean): string {
  if (binder) return shared && !binder.shared ? 'Share it' : 'Save';
  return shared ? 'Create and share' : 'Create';
}
