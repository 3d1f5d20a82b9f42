// The Studio view of the library window: one of five screens (home, editor, stealer, sticker
// maker, GIF maker). Each request from the window replaces what is shown and is acknowledged
// once; leaving a tool or the editor returns to the home.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import { error_toast } from '../components/toast_bus';
import { studio_doc_for_meme } from './doc/open';
import type { OpenedDoc } from './doc/types';
import { StudioEditor } from './editor/StudioEditor';
import { StudioHome } from './home/StudioHome';
import { canvas_measure } from './render/text_cache';
import { is_new_request, type StudioRequest, type ToolStart } from './requests';
import { GifMaker } from './tools/gif/GifMaker';
import { StealTool } from './tools/steal/StealTool';
import { StickerMaker } from './tools/sticker/StickerMaker';
import './studio_tools.css';

export type StudioScreen =
  | { screen: 'home' }
  | { screen: 'editor'; opened: OpenedDoc; startTool?: 'move' | 'crop' }
  | { screen: 'steal' | 'sticker' | 'gif'; start: ToolStart; key: number };

export interface StudioViewProps {
  memes: Meme[];
  binders: Binder[];
  me: string | null;
  projectsMigratedAt: number;
  mod: string;
  request: StudioRequest | null;
  onRequestTaken: (seq: number) => void;
  /** Opens the compose dialog on a saved meme ("Add your words"). */
  onCompose: (m: Meme) => void;
}

let toolKey = 0;

export function StudioView(p: StudioViewProps) {
  const bridge = useBridge();
  const [screen, setScreen] = useState<StudioScreen>({ screen: 'home' });
  const taken = useRef(0);
  const memesRef = useRef(p.memes);
  memesRef.current = p.memes;
  const home = useCallback(() => setScreen({ screen: 'home' }), []);

  const editMeme = useCallback(async (m: Meme, startTool?: 'move' | 'crop') => {
    try {
      const opened = await studio_doc_for_meme(bridge, m, canvas_measure);
      setScreen({ screen: 'editor', opened, startTool });
    } catch (e) {
      error_toast(error_text(e));
    }
  }, [bridge]);

  const { request, onRequestTaken } = p;
  useEffect(() => {
    if (!is_new_request(request, taken.current)) return;
    taken.current = request.seq;
    onRequestTaken(request.seq);
    if (request.screen === 'editor') setScreen({ screen: 'editor', opened: request.opened, startTool: request.startTool });
    else if (request.screen === 'edit-meme') editMeme(request.meme, request.startTool);
    else setScreen({ screen: request.screen, start: request.start, key: ++toolKey });
  }, [request, onRequestTaken, editMeme]);

  const startTool = (tool: 'steal' | 'sticker' | 'gif', start: ToolStart) => setScreen({ screen: tool, start, key: ++toolKey });

  switch (screen.screen) {
    case 'home':
      return <StudioHome memes={p.memes} projectsMigratedAt={p.projectsMigratedAt}
        onOpen={(opened) => setScreen({ screen: 'editor', opened })} onEditMeme={(m) => editMeme(m)} onTool={startTool} />;
    case 'editor':
      return <StudioEditor key={screen.opened.doc.id} opened={screen.opened} memes={p.memes} binders={p.binders} me={p.me}
        startTool={screen.startTool ?? 'move'} mod={p.mod} onExit={home} />;
    case 'steal':
      return <StealTool key={screen.key} memes={p.memes} start={screen.start} onBack={home} onCompose={p.onCompose} onEdit={(m) => editMeme(m)} />;
    case 'sticker':
      return <StickerMaker key={screen.key} memes={p.memes} start={screen.start} mod={p.mod} onBack={home} onCompose={p.onCompose} />;
    case 'gif':
      return <GifMaker key={screen.key} memes={p.memes} start={screen.start} onBack={home} onCompose={p.onCompose} />;
  }
}
