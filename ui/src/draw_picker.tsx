// The picker's page.
import type { CommandBridge } from './bridge/command_bridge';
import { draw_window } from './draw_window';
import { Picker } from './picker/Picker';

export function draw(container: HTMLElement, bridge: CommandBridge): void {
  draw_window(container, bridge, <Picker />);
}
