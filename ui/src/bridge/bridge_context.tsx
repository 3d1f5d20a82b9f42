// Hands the injected CommandBridge and the page's platform to every screen.

import { createContext, useContext } from 'react';
import type { CommandBridge } from './command_bridge';

export const BridgeContext = createContext<CommandBridge | null>(null);

export function useBridge(): CommandBridge {
  const b = useContext(BridgeContext);
  if (!b) throw new Error('No command bridge was provided.');
  return b;
}
