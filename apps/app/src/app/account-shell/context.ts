import { createContext, useContext } from 'react';
import type { OutboxEntry } from '@/store';
import type { ShellQuery, SyncStatus } from './status';

/** What the shell's slots read: the live account state and the shell's guarded actions. */
export interface ShellSlotsValue {
  query: ShellQuery;
  blocked: OutboxEntry | undefined;
  status: SyncStatus;
  accountLabel: string;
  shellError: string | null;
  /** The blocked change whose discard is being confirmed. */
  confirming: string | null;
  setConfirming: (id: string | null) => void;
  /** Runs a button's operation, showing its failure as the shell error. */
  guard: (operation: () => Promise<unknown>) => Promise<void>;
  signIn: () => Promise<void>;
}

export const ShellSlotsContext = createContext<ShellSlotsValue | null>(null);

/** The shell's state, or nothing outside the shell (or before its first live result). */
export function useShellSlots(): ShellSlotsValue | null {
  return useContext(ShellSlotsContext);
}

export const FALLBACK_FAILURE = 'Could not save this change';
