// Keeps one bad record from blanking a window: a failing subtree draws a small note instead.
import { Component, type ReactNode } from 'react';

export class ErrorBoundary extends Component<{ children: ReactNode; fallback?: ReactNode; resetKey?: unknown }, { failed: boolean; key?: unknown }> {
  state = { failed: false, key: undefined as unknown };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  static getDerivedStateFromProps(p: { resetKey?: unknown }, s: { failed: boolean; key?: unknown }) {
    if (p.resetKey !== s.key) return { failed: false, key: p.resetKey };
    return null;
  }
  componentDidCatch(e: unknown) {
    console.error('a part of the window failed to draw', e);
  }
  render() {
    if (this.state.failed) return this.props.fallback ?? <div className="broken">Couldn’t show this.</div>;
    return this.props.children;
  }
}
