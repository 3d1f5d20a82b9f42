// The toast list as plain state: at most three on screen, each leaving after its time.

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  tone?: 'error';
  action?: ToastAction;
}

export interface ToastInput {
  text: string;
  tone?: 'error';
  action?: ToastAction;
  ms?: number;
}

export function toast_duration(t: ToastInput): number {
  return t.ms ?? (t.tone === 'error' ? 6000 : 2600);
}

type Listener = (toasts: Toast[]) => void;

export class ToastStore {
  private next = 1;
  private list: Toast[] = [];
  private listeners = new Set<Listener>();

  constructor(private timers: { set: (f: () => void, ms: number) => unknown } = { set: (f, ms) => setTimeout(f, ms) }) {}

  get toasts(): Toast[] {
    return this.list;
  }

  subscribe(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  private publish() {
    for (const l of this.listeners) l(this.list);
  }

  show(input: ToastInput): number {
    const id = this.next++;
    const t: Toast = { id, text: input.text, tone: input.tone, action: input.action };
    this.list = [...this.list.slice(-2), t];
    this.publish();
    this.timers.set(() => this.dismiss(id), toast_duration(input));
    return id;
  }

  dismiss(id: number) {
    const before = this.list.length;
    this.list = this.list.filter((t) => t.id !== id);
    if (this.list.length !== before) this.publish();
  }
}
