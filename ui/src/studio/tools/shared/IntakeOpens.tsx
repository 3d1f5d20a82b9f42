// The start screen of a tool that opens one picture: a drop from another program or a paste
// opens the first picture, video or meme it brings, like a file dropped on the drop area.
import { useBridge } from '../../../bridge/bridge_context';
import { useToolIntake, type Start } from './intake';

export function IntakeOpens({ onStart }: { onStart: (s: Start) => void }) {
  useToolIntake(useBridge(), { active: true, onStarts: (starts) => onStart(starts[0]) });
  return null;
}
