// The window's one toast list, reachable from anywhere in the page.
import { ToastStore, type ToastInput } from '../lib/toasts';

export const toasts = new ToastStore();

export function toast(t: ToastInput | string): number {
  return toasts.show(typeof t === 'string' ? { text: t } : t);
}

export function error_toast(text: string): number {
  return toasts.show({ text, tone: 'error' });
}
