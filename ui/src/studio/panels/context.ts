// What every panel is given by the editor.
import type { RefObject } from 'react';
import type { DocHistory } from '../doc/history';
import type { LayerId, StudioDoc, StudioLayer, TextMeasure } from '../doc/types';
import { update_layer } from '../doc/layers';

export interface PanelContext {
  history: DocHistory;
  doc: StudioDoc;
  selected: LayerId | null;
  select(id: LayerId | null): void;
  measure: TextMeasure;
  mod: string;
  words: RefObject<HTMLTextAreaElement | null>;
  /** Starts picking a replacement picture for a layer from the library panel. */
  startPicking(id: LayerId): void;
  urlOf(path: string): string;
}

/** One undo step editing the selected layer. */
export function edit_layer<L extends StudioLayer>(c: PanelContext, id: LayerId, f: (l: L) => L): void {
  c.history.change((d) => update_layer<L>(d, id, f));
}

/** A live edit inside the open gesture (sliders, the words box). */
export function live_layer<L extends StudioLayer>(c: PanelContext, id: LayerId, f: (l: L) => L): void {
  c.history.begin();
  c.history.live((d) => update_layer<L>(d, id, f));
}
