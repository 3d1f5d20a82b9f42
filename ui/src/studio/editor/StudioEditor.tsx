// The Studio's editing screen: the bar, toolbox, library panel, viewport and the side panels
// around one document and its history.
import type { StudioEditorProps } from './props';

export type { StudioEditorProps } from './props';

export function StudioEditor(props: StudioEditorProps) {
  return (
    <div className="studio-shell">
      <button type="button" title="Back to Studio" onClick={props.onExit}>Studio</button>
      <span>{props.opened.doc.name}</span>
    </div>
  );
}
