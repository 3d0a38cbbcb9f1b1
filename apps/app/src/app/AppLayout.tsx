import { lazy, Suspense, useCallback, useState } from 'react';
import { Navigate, Outlet, useRouterState } from '@tanstack/react-router';
import { TooltipProvider, WIDE_QUERY, cn, useMediaQuery } from '@/ui';
import { CaptureDialog } from '@/app/capture';
import { DesktopUpdatePlace } from '@/update';
import { HeaderSlot, useNoticesSlot } from './account-shell/slots';
import { BottomNavigation } from './layout/BottomNavigation';
import { hasDesktopBridge, useCaptureKeys } from './layout/captureKeys';
import { ErrorToast } from './layout/ErrorToast';
import { useForcedTheme } from './layout/forcedTheme';
import { layoutModes, relativePath, showsQuickAddButton } from './layout/paths';
import { QuickAddButton } from './layout/QuickAddButton';
import { SideBar } from './layout/SideBar';
import { useContinuityRouting, useWorkspace, useWorkspaceError } from './workspace';

export { relativePath };

// A returning user's list does not need the first-run flow: it loads when it is first shown.
const Onboarding = lazy(() => import('./Onboarding').then((m) => ({ default: m.Onboarding })));

/**
 * The frame of every main-window page: the first-run flow, focus mode or the ordinary layout
 * with its navigation, the account bar and notices, the error toast and quick add.
 */
export function AppLayout() {
  const pathname = useRouterState({ select: (state) => state.location.pathname });
  const path = relativePath(pathname);
  useContinuityRouting(path);
  const { workspace, onboarding, clearError } = useWorkspace();
  const error = useWorkspaceError();
  const wide = useMediaQuery(WIDE_QUERY);
  const [captureOpen, setCaptureOpen] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const desktop = hasDesktopBridge();
  const phase = workspace.pass?.phase;
  const modes = layoutModes({
    configured: workspace.configured,
    onboardingStep: onboarding?.step,
    passPhase: phase,
    path,
    wide,
  });
  const { focusMode, onboardingShown, choosingOnList, sideBarShown, headerShown } = modes;

  useForcedTheme(focusMode);
  const openCapture = useCallback(() => setCaptureOpen(true), []);
  const toggleCapture = useCallback(() => setCaptureOpen((open) => !open), []);
  useCaptureKeys({ enabled: !onboardingShown, focusMode, phase, open: openCapture, toggle: toggleCapture });
  const notices = useNoticesSlot();

  if (modes.leaveSetup) return <Navigate to="/list" replace />;

  return (
    <TooltipProvider>
      <div
        data-layout
        data-capture-open={captureOpen || undefined}
        className={cn('min-h-screen bg-background text-foreground', focusMode && 'dark')}
      >
        <a
          href="#main-content"
          className="sr-only focus:not-sr-only focus:fixed focus:top-3 focus:left-3 focus:z-70 focus:rounded-md focus:bg-background focus:px-3 focus:py-2 focus:text-sm focus:shadow-md"
        >
          Skip to content
        </a>
        {error && <ErrorToast error={error} onDismiss={clearError} />}
        <div className={cn('flex min-h-screen', choosingOnList && wide && 'h-screen overflow-hidden')}>
          {sideBarShown && (
            <SideBar path={path} collapsed={collapsed} onToggle={() => setCollapsed((value) => !value)} />
          )}
          <div
            data-window-edge={focusMode || onboardingShown ? '' : undefined}
            className={cn(
              'flex min-w-0 flex-1 flex-col',
              // The desktop title strip lies over the top of the column unless the column draws its own top.
              !headerShown && !onboardingShown && '[.desktop-shell_&]:pt-(--desktop-titlebar-height)',
            )}
          >
            {headerShown ? <HeaderSlot /> : !onboardingShown && notices}
            <DesktopUpdatePlace
              className={cn(onboardingShown && '[.desktop-shell_&]:pt-[calc(var(--desktop-titlebar-height)+0.75rem)]')}
            />
            {/* The floating button is placed against the page area, below the account bar or notices. */}
            <div className="relative flex min-h-0 flex-1 flex-col">
              <main
                id="main-content"
                className={cn('min-h-0 flex-1', !focusMode && !onboardingShown && 'pb-28 md:pb-8')}
              >
                {onboardingShown ? (
                  <Suspense fallback={null}>
                    <Onboarding />
                  </Suspense>
                ) : (
                  <Outlet />
                )}
              </main>
              {showsQuickAddButton(path, onboardingShown) && (
                <QuickAddButton focusMode={focusMode} wide={wide} desktop={desktop} onClick={openCapture} />
              )}
            </div>
          </div>
        </div>
        {!onboardingShown && !focusMode && <BottomNavigation path={path} />}
        {!onboardingShown && <CaptureDialog open={captureOpen} onOpenChange={setCaptureOpen} />}
      </div>
    </TooltipProvider>
  );
}
