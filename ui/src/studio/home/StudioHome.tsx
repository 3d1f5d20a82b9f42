// The Studio home: unsaved projects (with discard), the three tool cards that take drops, blank
// starter pages, classic layouts, and the strip of library memes to edit or collage.
import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useBridge } from '../../bridge/bridge_context';
import { error_text } from '../../bridge/transport';
import type { Meme } from '../../bridge/types';
import { ask } from '../../components/ask';
import { error_toast } from '../../components/toast_bus';
import { rank_memes } from '../../search/ranking';
import type { OpenedDoc } from '../doc/types';
import { draw_studio_doc } from '../render/draw';
import { wait_for_fonts } from '../../media/templates/fonts';
import type { ToolStart } from '../requests';
import { take_handed_drops } from '../handed_drops';
import { handed_starts } from '../tools/shared/intake';
import { MEME_DRAG_TYPE, start_from_transfer } from '../tools/shared/source';
import { discard_question, project_line, remix_order, REMIX_LIMIT, split_projects, studio_layouts, studio_starters, type Layout, type ProjectSummary } from './home_logic';
import { collage_doc, layout_doc, starter_doc } from './layout_docs';
import { discard_project, list_unsaved_projects, open_project } from './projects';

type Tool = 'steal' | 'sticker' | 'gif';

const TOOLS: { tool: Tool; title: string; button: string; text: string }[] = [
  { tool: 'steal', title: 'Steal a template', button: 'Steal one', text: 'Drop any meme here. The words come off, the picture stays, and where the words were becomes a template you can fill in again.' },
  { tool: 'sticker', title: 'Make a sticker', button: 'Cut one out', text: 'Drop a picture, GIF or video. The subject gets cut out with a clean edge, ready to drop into any chat.' },
  { tool: 'gif', title: 'Make a GIF', button: 'Make one', text: 'Drop a video and trim it to the good bit — or string pictures together. Crop, speed up, boomerang, add words.' },
];

function accepts(e: DragEvent): boolean {
  const types = Array.from(e.dataTransfer?.types ?? []);
  return types.includes(MEME_DRAG_TYPE) || types.includes('Files');
}

export function StudioHome({ memes, projectsMigratedAt, onOpen, onEditMeme, onTool }: {
  memes: Meme[]; projectsMigratedAt: number;
  onOpen: (o: OpenedDoc) => void; onEditMeme: (m: Meme) => void; onTool: (t: Tool, start: ToolStart) => void;
}) {
  const bridge = useBridge();
  // A drop from another program onto a tool card starts that tool with its first picture or video.
  const toolRef = useRef(onTool);
  toolRef.current = onTool;
  useEffect(() => take_handed_drops((d) => {
    const card = document.elementFromPoint(d.x, d.y)?.closest<HTMLElement>('.tool-card[data-tool]');
    const tool = card?.dataset.tool as Tool | undefined;
    if (!tool) return false;
    handed_starts(bridge, d).then((s) => { if (s.length) toolRef.current(tool, s[0]); }, (e) => error_toast(error_text(e)));
    return true;
  }), [bridge]);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [search, setSearch] = useState('');
  const [over, setOver] = useState<Tool | null>(null);

  useEffect(() => {
    let live = true;
    list_unsaved_projects(bridge).then((rows) => { if (live) setProjects(rows); }, (e) => error_toast(error_text(e)));
    return () => { live = false; };
  }, [bridge]);

  const { current, older } = split_projects(projects, projectsMigratedAt);
  const remix = useMemo(() => (search.trim() ? rank_memes(memes, search, null) : remix_order(memes)).slice(0, REMIX_LIMIT), [memes, search]);

  const open = async (p: ProjectSummary) => {
    try {
      onOpen(await open_project(bridge, p, memes));
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  const discard = async (p: ProjectSummary) => {
    if (!(await ask(discard_question(p, memes)))) return;
    try {
      await discard_project(bridge, p);
      setProjects((list) => list.filter((x) => x.id !== p.id));
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  const projectCards = (list: ProjectSummary[]) => (
    <div className="studio-cards">
      {list.map((p) => (
        <div key={p.id} className="studio-card project-card" data-project={p.id}>
          <button type="button" className="card-open" onClick={() => open(p)}>
            <span className="thumb">{p.thumb ? <img src={p.thumb} alt="" /> : <span className="icon">🖼️</span>}</span>
            <strong>{p.name}</strong>
            <span className="muted">{project_line(p, memes)}</span>
          </button>
          <button type="button" className="icon-button discard" title="Discard" aria-label="Discard" onClick={() => discard(p)}>✕</button>
        </div>
      ))}
    </div>
  );

  return (
    <div className="studio-home">
      <h1>Studio</h1>
      <p className="muted">Edit any meme, or start a new one: layers, pictures, GIFs, text, drawing, crop. Save puts it in your binder — add places for words and it saves as a template, filled in each time it’s sent.</p>
      {current.length > 0 && (<section><h2>Not saved yet</h2>{projectCards(current)}</section>)}
      {older.length > 0 && (
        <details className="older-projects">
          <summary>From before this update ({older.length}) — Studio projects that may already be in your binder</summary>
          {projectCards(older)}
        </details>
      )}
      <section className="studio-tools">
        {TOOLS.map((t) => (
          <div key={t.tool} className={`tool-card${over === t.tool ? ' over' : ''}`} data-tool={t.tool}
            onDragOver={(e) => { if (!accepts(e)) return; e.preventDefault(); e.stopPropagation(); setOver(t.tool); }}
            onDragLeave={() => setOver((o) => (o === t.tool ? null : o))}
            onDrop={(e) => { e.preventDefault(); e.stopPropagation(); setOver(null); const s = start_from_transfer(e.dataTransfer, memes); if (s) onTool(t.tool, s); }}>
            <h3>{t.title}</h3>
            <p>{t.text}</p>
            <button type="button" className="primary" onClick={() => onTool(t.tool, null)}>{t.button}</button>
          </div>
        ))}
      </section>
      <section>
        <h2>Start fresh</h2>
        <div className="studio-cards">
          {studio_starters.map((s) => (
            <button key={s.id} type="button" className="studio-card starter" data-starter={s.id} onClick={() => onOpen({ doc: starter_doc(s) })}>
              <span className="page-shape"><span className={s.background ? 'page' : 'page checker'} style={{ aspectRatio: `${s.width} / ${s.height}` }} /></span>
              <strong>{s.name}</strong><span className="muted">{s.hint}</span>
            </button>
          ))}
        </div>
      </section>
      <section>
        <h2>Classic layouts</h2>
        <div className="studio-cards">
          {studio_layouts.map((l) => (
            <button key={l.id} type="button" className="studio-card layout" data-layout={l.id} onClick={() => onOpen({ doc: layout_doc(l) })}>
              <LayoutPreview layout={l} />
              <strong>{l.name}</strong><span className="muted">{l.hint}</span>
            </button>
          ))}
        </div>
      </section>
      <section>
        <h2>Edit something from your binder</h2>
        <input type="search" placeholder="Find a meme" value={search} onChange={(e) => setSearch(e.target.value)} />
        <div className="studio-cards remix">
          {remix.map((m) => {
            const title = m.title || m.slug || 'Untitled';
            return (
              <button key={m.id} type="button" className="studio-card remix-card" title={`Edit “${title}”`} onClick={() => onEditMeme(m)}
                draggable onDragStart={(e) => { e.dataTransfer.setData(MEME_DRAG_TYPE, m.id); e.dataTransfer.effectAllowed = 'copy'; }}>
                <span className="thumb">{m.kind === 'video' && !m.thumb ? <span className="icon">🎞️</span> : <img src={bridge.thumbUrl(m)} alt="" loading="lazy" draggable={false} />}{m.template && <span className="badge">T</span>}</span>
                <span className="name">{title}</span>
              </button>
            );
          })}
          {!remix.length && <p className="muted">{memes.length ? 'Nothing matches.' : 'Save some memes to your binder and they’ll show up here.'}</p>}
          {memes.length > 0 && (
            <button type="button" className="studio-card collage" onClick={() => onOpen({ doc: collage_doc(remix.length ? remix : memes) })}>
              <span className="thumb"><span className="icon">▦</span></span><span className="name">Collage these</span>
            </button>
          )}
        </div>
      </section>
    </div>
  );
}

/** A layout drawn as a document (panels shown) at 150 pixels on the longer side, at twice the
 *  density, and drawn again once the fonts are ready. */
function LayoutPreview({ layout }: { layout: Layout }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const k = 150 / Math.max(layout.width, layout.height);
  const doc = useMemo(() => layout_doc(layout), [layout]);
  useEffect(() => {
    const draw = () => {
      const c = ref.current;
      const ctx = c?.getContext('2d');
      if (ctx) draw_studio_doc(ctx, doc, { scale: 2 * k, time: 0, showPanels: true });
    };
    draw();
    let live = true;
    wait_for_fonts().then(() => { if (live) draw(); }, () => {}); // it never rejects: a face that fails is passed over
    return () => { live = false; };
  }, [doc, k]);
  return <canvas ref={ref} className="layout-preview" width={Math.round(layout.width * k * 2)} height={Math.round(layout.height * k * 2)}
    style={{ width: layout.width * k, height: layout.height * k }} />;
}
