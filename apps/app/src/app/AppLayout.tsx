import { Outlet, useRouterState } from '@tanstack/react-router';
import { XIcon } from 'lucide-react';
import { Button } from '@/ui';
import { useContinuityRouting, useWorkspace } from './workspace';

/** The router path relative to the app's base path ("/app/list" → "/list"). */
export function relativePath(pathname: string): string {
  const rest = pathname.replace(/^\/app(?=\/|$)/, '');
  return rest === '' ? '/' : rest;
}

// The frame of every main-window page: the provider's error and the matched page. Navigation,
// the side bar and the header come with the layout's own screens.
export function AppLayout() {
  const pathname = useRouterState({ select: (state) => state.location.pathname });
  const path = relativePath(pathname);
  useContinuityRouting(path);
  const { error, clearError } = useWorkspace();
  return (
    <>
      {error && (
        <div
          role="alert"
          className="fixed top-3 left-1/2 z-60 flex w-[min(90%,600px)] -translate-x-1/2 items-center gap-2 rounded-xl border border-destructive/30 bg-background px-3 py-2 text-sm text-destructive shadow-md"
        >
          <span className="flex-1">{error}</span>
          <Button variant="ghost" size="icon-xs" aria-label="Dismiss error" onClick={clearError}>
            <XIcon />
          </Button>
        </div>
      )}
      <main id="main-content">
        <Outlet />
      </main>
    </>
  );
}
