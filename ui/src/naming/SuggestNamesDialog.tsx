// "Suggest names" for the memes picked in the bulk panel: a start page, the run (two at a
// time, stoppable), and a review where the suggestions are ticked and used. Someone else's memes
// are left out: their names are not the user's to change. The review shows the answers the
// naming returned at once, without waiting for the library to reload.
import { useEffect, useMemo, useRef, useState } from 'react';
import './naming.css';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { error_toast, toast } from '../components/toast_bus';
import { is_someone_elses } from '../lib/permissions';
import { naming_failed_text, naming_scope, to_name } from './naming_scope';
import { accept, describe, describeAll, dismiss, new_tags, suggestionOf, type Suggestion } from './naming';

type Page = 'start' | 'running' | 'review';

export function SuggestNamesDialog({ memes: picked, me, tags, onClose }: { memes: Meme[]; me: string | null; tags: string[]; onClose: () => void }) {
  const bridge = useBridge();
  const memes = useMemo(() => picked.filter((m) => !is_someone_elses(m, me)), [picked, me]);
  const [answers, setAnswers] = useState<Map<string, { meme: Meme; s: Suggestion }>>(new Map());
  const [page, setPage] = useState<Page>(() => (memes.length > 0 && memes.every((m) => suggestionOf(m)) ? 'review' : 'start'));
  const [onlyUnnamed, setOnlyUnnamed] = useState(true);
  const [done, setDone] = useState({ done: 0, total: 0 });
  const [unticked, setUnticked] = useState<Set<string>>(new Set());
  const [using, setUsing] = useState(false);
  const stopped = useRef(false);
  useEffect(() => () => { stopped.current = true; }, []);

  const unnamed = memes.filter((m) => m.title === '').length;
  const scope = naming_scope(memes, me, onlyUnnamed);
  const todo = to_name(scope, (m) => !!suggestionOf(m));
  const rows = memes.flatMap((m) => {
    const a = answers.get(m.id);
    const s = a?.s ?? suggestionOf(m);
    return s ? [{ meme: m, s }] : [];
  });
  const ticked = rows.filter((r) => !unticked.has(r.meme.id)).length;

  const close = () => {
    stopped.current = true;
    onClose();
  };

  const start = async () => {
    setPage('running');
    setDone({ done: 0, total: todo.length });
    const reasons: string[] = [];
    await describeAll(bridge, todo, tags, (d, t) => { if (!stopped.current) setDone({ done: d, total: t }); }, () => stopped.current,
      (m, s) => setAnswers((prev) => new Map(prev).set(m.id, { meme: m, s })), describe, (_m, reason) => reasons.push(reason));
    if (stopped.current) return;
    if (reasons.length > 0) error_toast(naming_failed_text(reasons));
    setPage('review');
  };

  const use = async () => {
    setUsing(true);
    let n = 0;
    try {
      for (const r of rows) {
        if (unticked.has(r.meme.id)) await dismiss(bridge, r.meme);
        else {
          await accept(bridge, r.meme, r.s, { title: r.meme.title === '', slug: r.meme.slug === '', tags: true });
          n++;
        }
      }
      toast(`Named ${n}`);
      close();
    } catch (e) {
      error_toast(error_text(e));
      setUsing(false);
    }
  };

  if (page === 'start') {
    return (
      <Dialog title="Suggest names" onClose={close} footer={<>
        <button type="button" onClick={close}>Cancel</button>
        <button type="button" className="primary" disabled={todo.length === 0} onClick={() => void start()}>Name {todo.length}</button>
      </>}>
        <p>Quipstack looks at each one and suggests a title, a /name and tags, and reads any words on it so search can find them. Nothing changes until you've seen the suggestions.</p>
        <label className="check-row">
          <input type="checkbox" checked={onlyUnnamed} onChange={(e) => setOnlyUnnamed(e.target.checked)} />
          <span> Only the ones without a name ({unnamed} of {memes.length})</span>
        </label>
        <p className="hint">Each picture is sent to Quipstack, named by an AI model on Cloudflare, and not kept.</p>
      </Dialog>
    );
  }
  if (page === 'running') {
    return (
      <Dialog title="Naming…" onClose={close} footer={<button type="button" onClick={close}>Cancel</button>}>
        <progress max={Math.max(1, done.total)} value={done.done} style={{ width: '100%' }} />
        <p className="muted">{done.done} of {done.total}</p>
      </Dialog>
    );
  }
  return (
    <Dialog title="Suggested names" size="wide naming-review" onClose={close} footer={<>
      <button type="button" onClick={close}>Later</button>
      <button type="button" className="primary" disabled={using || rows.length === 0} onClick={() => void use()}>Use {ticked} {ticked === 1 ? 'suggestion' : 'suggestions'}</button>
    </>}>
      {rows.length === 0 ? <p className="muted">No suggestions came back.</p> : (
        <ul className="naming-rows">
          {rows.map(({ meme: m, s }) => (
            <li key={m.id}>
              <input type="checkbox" aria-label="Use this suggestion" checked={!unticked.has(m.id)} onChange={(e) => setUnticked((prev) => {
                const n = new Set(prev);
                if (e.target.checked) n.delete(m.id);
                else n.add(m.id);
                return n;
              })} />
              <img src={bridge.thumbUrl(m)} alt="" width={48} height={48} />
              <div className="naming-row-text">
                <div>{m.title ? <>{m.title}<span className="muted"> · keeps its name</span></> : s.title ?? ''}</div>
                <div className="muted">/{m.slug || s.slug || ''}</div>
                <div>{new_tags(m, s).map((t) => <span key={t} className="chip">#{t}</span>)}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
