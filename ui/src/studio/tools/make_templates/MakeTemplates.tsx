// The "Make templates" dialog: the stealer without its screen over the picked memes, one after
// another, each result listed as it comes; Stop finishes the meme in hand and closes.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import { error_text } from '../../../bridge/transport';
import type { Binder, Meme } from '../../../bridge/types';
import { Dialog } from '../../../components/Dialog';
import { error_toast, toast } from '../../../components/toast_bus';
import { ModelCard } from '../shared/ModelCard';
import { download_steal_models, steal_models_status, type StealModels } from '../shared/models';
import { steal_quickly } from '../shared/quickly';
import { leaving_out_text, made_toast, quick_binder, row_text, run_batch, run_label, templates_scope, type RowOutcome } from './make_templates_logic';

interface Row { meme: Meme; outcome: RowOutcome }

export function MakeTemplates({ memes, binders, me, onClose }: { memes: Meme[]; binders: Binder[]; me: string | null; onClose: () => void }) {
  const bridge = useBridge();
  const [models, setModels] = useState<StealModels>({ state: 'checking' });
  const [phase, setPhase] = useState<'ready' | 'running' | 'done'>('ready');
  const [index, setIndex] = useState(0);
  const [rows, setRows] = useState<Row[]>([]);
  const stop = useRef(false);
  const { scope, templates, videos } = templates_scope(memes);
  const leaving = leaving_out_text(templates, videos);

  useEffect(() => { steal_models_status(bridge).then(setModels, () => setModels({ state: 'missing', missing: null })); }, [bridge]);

  const run = async () => {
    setPhase('running');
    stop.current = false;
    const made = await run_batch(scope, (m) => steal_quickly(bridge, m, quick_binder(m, binders), me),
      (meme, outcome) => setRows((r) => [...r, { meme, outcome }]), () => stop.current, setIndex);
    if (made) toast(made_toast(made));
    setPhase('done');
  };
  const cancel = () => { stop.current = true; onClose(); };

  return (
    <Dialog title="Make templates" onClose={cancel} footer={phase === 'done'
      ? <button type="button" className="primary" onClick={onClose}>Done</button>
      : <>
        <button type="button" onClick={cancel}>{phase === 'running' ? 'Stop' : 'Cancel'}</button>
        <button type="button" className="primary" disabled={!scope.length || models.state !== 'ready' || phase === 'running'} onClick={run}>
          {phase === 'running' ? 'Making…' : run_label(scope.length)}
        </button>
      </>}>
      <div className="make-templates">
        {phase === 'ready' && (
          <>
            <p>Quipstack finds the words on each one, takes them off, and puts places for new words where they were — in the same lettering. Each becomes a new template beside the original; one with no words on it gets top and bottom text.</p>
            {leaving && <p className="muted">{leaving}</p>}
            {models.state !== 'ready' && models.state !== 'checking' && (
              <ModelCard models={models} onDownload={async () => {
                const missing = models.state === 'missing' ? models.missing : null;
                try { setModels(await download_steal_models(bridge, missing, setModels)); } catch (e) { error_toast(error_text(e)); setModels({ state: 'missing', missing }); }
              }} />
            )}
            <p className="muted">It all happens on your computer. To fix what it missed on one, open it in Studio → Steal a template.</p>
          </>
        )}
        {phase === 'running' && (
          <>
            <progress value={index} max={scope.length} />
            <p className="muted">{index + 1} of {scope.length} · {scope[index]?.title || 'Untitled'}</p>
          </>
        )}
        {rows.map((r) => {
          const shown = 'result' in r.outcome && r.outcome.result.kind === 'stolen' ? r.outcome.result.meme : r.meme;
          return (
            <div key={r.meme.id} className="result-row" data-meme={r.meme.id}>
              <img src={bridge.thumbUrl(shown)} alt="" />
              <strong>{r.meme.title || 'Untitled'}</strong>
              <span className={'error' in r.outcome ? 'error' : 'muted'}>{row_text(r.outcome)}</span>
            </div>
          );
        })}
      </div>
    </Dialog>
  );
}
