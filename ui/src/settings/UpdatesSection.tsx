// "Updates": the running version, what the updater knows, and its one button.
import { updates_line } from '../updater/updater';
import { install_with_toast } from '../updater/install_with_toast';
import type { UpdaterView } from '../updater/use_updater';

export function UpdatesSection({ view }: { view: UpdaterView }) {
  const { state, version, updater } = view;
  return (
    <section className="settings-section updates-section">
      <h3>Updates</h3>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Quipstack {version}</div>
          <div className="hint updates-line">{updates_line(state)}</div>
        </div>
        {state.kind === 'available'
          ? <button type="button" className="primary" onClick={() => install_with_toast(updater)}>Update and restart</button>
          : <button type="button" disabled={state.kind === 'checking' || state.kind === 'downloading' || state.kind === 'installing'} onClick={() => updater.checkNow(false)}>Check for updates</button>}
      </div>
      {state.kind === 'available' && state.update.body && <div className="release-notes">{state.update.body}</div>}
    </section>
  );
}
