import { useSyncExternalStore } from 'react';

export type Appearance = 'light' | 'dark' | 'system';

export interface QuorvTheme {
  get(): Appearance;
  force(on: boolean): void;
  set(value: string): Promise<void>;
}

declare global {
  interface Window {
    quorvTheme?: QuorvTheme;
  }
}

export const APPEARANCE_EVENT = 'quorvanel:appearance';

// The bootstrap script defines the theme object before any module runs; tests and odd hosts
// may lack it, so reads fall back to "system".
export function quorvTheme(): QuorvTheme | undefined {
  return typeof window === 'undefined' ? undefined : window.quorvTheme;
}

export function useAppearance(): Appearance {
  return useSyncExternalStore(
    (notify) => {
      window.addEventListener(APPEARANCE_EVENT, notify);
      return () => window.removeEventListener(APPEARANCE_EVENT, notify);
    },
    () => quorvTheme()?.get() ?? 'system',
    () => 'system',
  );
}
