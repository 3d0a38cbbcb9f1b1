import { useEffect } from 'react';

/**
 * Abandons a gesture when the user switches away mid-drag: the window loses focus or the page is
 * hidden. The pointer-up of such a drag may never arrive, and the gesture must not finish later on
 * its own.
 */
export function useAbandonOnLeave(abandon: () => void): void {
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') abandon();
    };
    window.addEventListener('blur', abandon);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('blur', abandon);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [abandon]);
}
