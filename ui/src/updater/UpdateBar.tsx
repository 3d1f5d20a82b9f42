// The library window's update strip: an update on offer, its download, and its install.
import { install_with_toast } from './install_with_toast';
import type { UpdaterView } from './use_updater';

export function UpdateBar({ view }: { view: UpdaterView }) {
  const { state, showBar, updater } = view;
  if (!(showBar || state.kind === 'downloading' || state.kind === 'installing')) return null;
  return (
    <div className="update-bar" role="status">
      <img className="update-logo" src="/logo.svg" alt="" />
      {state.kind === 'available' && (
        <>
          <span>Quipstack <b>{state.update.version}</b> is ready.</span>
          <button type="button" className="primary" onClick={() => install_with_toast(updater)}>Update and restart</button>
          <button type="button" onClick={updater.dismiss}>Later</button>
        </>
      )}
      {state.kind === 'downloading' && (
        <>
          <span>Downloading {state.update.version}…</span>
          <div className="bar" style={{ width: 140 }}><div style={{ width: `${Math.round(state.progress * 100)}%` }} /></div>
        </>
      )}
      {state.kind === 'installing' && <span>Installing — Quipstack will be right back.</span>}
    </div>
  );
}
