// The text and words tools: a click places a text layer (or a place for words), selects it,
// focuses its words box and goes back to the move tool.
import { insert_layer } from '../../doc/layers';
import { text_at, words_at } from '../../doc/panel_ops';
import type { Tool, ToolContext } from './types';

export function place_tool(ctx: ToolContext, kind: 'text' | 'words'): Tool {
  return {
    down(e) {
      const l = kind === 'words' ? words_at(ctx.history.doc, e.p) : text_at(ctx.history.doc, e.p);
      ctx.history.change((d) => insert_layer(d, l));
      ctx.select(l.id);
      ctx.setTool('move');
      ctx.focusWords(true);
    },
    move() {},
    up() {},
    cancel() {},
    interrupt() {},
  };
}
