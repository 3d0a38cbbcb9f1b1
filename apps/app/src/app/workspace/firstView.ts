import { createContext } from 'react';
import type { WorkspaceView } from './view';

/**
 * The view the start-up already read, so the provider renders the first screen at once instead of
 * after its own live query's first answer; the live query takes over from there.
 */
export const FirstViewContext = createContext<WorkspaceView | undefined>(undefined);
