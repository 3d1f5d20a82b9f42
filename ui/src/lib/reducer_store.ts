// A screen's state as one reducer held outside React: `send` applies an event at once, so a
// handler (or an async step that finished) reads the state it just made through `get` with no
// ref kept beside it, and the screen redraws through `use_reducer_store`. A reducer that
// answers with the same object changes nothing and wakes no one.
import { useState, useSyncExternalStore } from 'react';

export type Reducer<S, E> = (state: S, event: E) => S;

export class ReducerStore<S, E> {
  private listeners = new Set<() => void>();

  constructor(private readonly reduce: Reducer<S, E>, private state: S) {}

  get = (): S => this.state;

  send = (event: E): void => {
    const next = this.reduce(this.state, event);
    if (next === this.state) return;
    this.state = next;
    for (const l of [...this.listeners]) l();
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => { this.listeners.delete(listener); };
  };
}

/** The store of one mounted screen (made once, from `first`), and its state as last drawn. */
export function use_reducer_store<S, E>(reduce: Reducer<S, E>, first: () => S): [S, ReducerStore<S, E>] {
  const [store] = useState(() => new ReducerStore(reduce, first()));
  const state = useSyncExternalStore(store.subscribe, store.get);
  return [state, store];
}
