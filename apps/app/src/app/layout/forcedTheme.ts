import { useLayoutEffect } from 'react';
import { quorvTheme } from '@/ui/theme';

/** Focus mode is always dark: forced before the first paint, released when it ends or the layout goes. */
export function useForcedTheme(on: boolean): void {
  useLayoutEffect(() => {
    quorvTheme()?.force(on);
    if (!on) return;
    return () => quorvTheme()?.force(false);
  }, [on]);
}
