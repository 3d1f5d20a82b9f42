// What the grid area shows when it has no cards.
import type { View } from '../lib/views';
import { Icon } from '../components/Icon';
import { Kbd } from '../components/small';

const VIEW_HINTS: Partial<Record<View['kind'], string>> = {
  favorites: 'Star a meme to keep it at the top of the picker.',
  templates: 'Open a meme and choose Make template to give it a place for your own words.',
  binder: 'Drag memes onto this binder in the sidebar, or tick it in a meme’s details.',
  tag: 'Nothing has this tag any more.',
  type: 'None of these yet.',
};

/** The hint's last sentence: the typed trigger and the picker shortcut the user has, each left
 *  out when it is off, and no sentence when both are. */
function drop_in(triggerPrefix: string, pickerShortcut: string) {
  if (!triggerPrefix && !pickerShortcut) return null;
  return (
    <>
      {' Then '}
      {triggerPrefix && <>type <Kbd>{triggerPrefix}</Kbd></>}
      {triggerPrefix && pickerShortcut && ' or '}
      {pickerShortcut && <>press <Kbd>{pickerShortcut}</Kbd></>}
      {' in any app to drop one in.'}
    </>
  );
}

/** `triggerPrefix` and `pickerShortcut` are '' when the user has turned them off. */
export function EmptyState({ query, libraryEmpty, view, modLabel, triggerPrefix, pickerShortcut, onAdd }: {
  query: string; libraryEmpty: boolean; view: View; modLabel: string; triggerPrefix: string; pickerShortcut: string; onAdd: () => void;
}) {
  if (query.trim() !== '') {
    return (
      <div className="empty">
        <Icon name="search" size={48} />
        <h3>Nothing called “{query}”</h3>
        <p>Try a tag with #, or fewer words.</p>
      </div>
    );
  }
  if (!libraryEmpty) {
    const hint = VIEW_HINTS[view.kind];
    return (
      <div className="empty">
        <h3>Nothing here yet</h3>
        {hint && <p>{hint}</p>}
      </div>
    );
  }
  return (
    <div className="empty">
      <img src="/logo.svg" alt="" width={72} height={72} />
      <h3>Your binder is empty</h3>
      <p>
        Drop memes or links here, paste with <Kbd>{modLabel}</Kbd> <Kbd>V</Kbd>, or add from Reddit, X, Giphy and anywhere else.{drop_in(triggerPrefix, pickerShortcut)}
      </p>
      <button type="button" className="primary" onClick={onAdd}>Add your first meme</button>
    </div>
  );
}
