import { useEffect, useRef } from 'react';
import { useNavigate } from '@tanstack/react-router';
import { activeWorkspaceRow, CONTINUITY_REFRESHED_EVENT } from '@/store';
import type { WorkspaceDocument } from '@/domain';
import { useWorkspace } from './context';

export { CONTINUITY_REFRESHED_EVENT };

const armingPaths = new Set(['/', '/list']);

function userIsBusy(): boolean {
  if (document.querySelector('[role="dialog"], [role="alertdialog"]')) return true;
  const active = document.activeElement as HTMLElement | null;
  if (!active) return false;
  return (
    active.tagName === 'INPUT' || active.tagName === 'TEXTAREA' || active.getAttribute('contenteditable') === 'true'
  );
}

/**
 * Brings the user back to the screen of a pass under way when the app opens or regains
 * attention, unless they already started doing something else.
 */
export function useContinuityRouting(path: string): void {
  const { workspace, workspaceId } = useWorkspace();
  const navigate = useNavigate();
  const state = useRef({ armed: armingPaths.has(path), resumed: false, path });
  const latest = useRef({ workspace, workspaceId, path });
  latest.current = { workspace, workspaceId, path };

  const jumpCheck = useRef((doc?: WorkspaceDocument) => {
    const s = state.current;
    const current = latest.current;
    const target = doc ?? current.workspace;
    const pass = target.pass;
    const here = current.path;
    if (!s.armed || !target.configured || !pass || pass.phase === 'done') return;
    if (!armingPaths.has(here) && !(here === '/results' && s.resumed)) return;
    s.armed = false;
    if (userIsBusy()) return;
    const to = pass.phase === 'choosing' ? '/list' : '/focus';
    if (here !== to) void navigate({ to, replace: true });
  });

  // A path change is the user going somewhere; only the root redirect keeps the jump armed.
  if (state.current.path !== path) {
    if (!(state.current.path === '/' && path === '/list')) state.current.armed = false;
    state.current.path = path;
  }

  const pass = workspace.pass;
  useEffect(() => {
    jumpCheck.current();
  }, [pass, path]);

  useEffect(() => {
    const resume = () => {
      if (document.visibilityState === 'hidden') return;
      const s = state.current;
      s.resumed = true;
      const here = latest.current.path;
      s.armed = armingPaths.has(here) || here === '/results';
      jumpCheck.current();
    };
    const refreshed = async () => {
      // Each session check ends here (every 15 s while signed out): once the jump is spent there
      // is nothing to check, and reading the whole workspace for nothing wakes the page.
      if (!state.current.armed) return;
      const row = await activeWorkspaceRow();
      if (row && row.id === latest.current.workspaceId) jumpCheck.current(row.local);
      state.current.armed = false;
    };
    const disarm = () => {
      state.current.armed = false;
    };
    window.addEventListener('focus', resume);
    document.addEventListener('visibilitychange', resume);
    window.addEventListener(CONTINUITY_REFRESHED_EVENT, refreshed);
    window.addEventListener('pointerdown', disarm, true);
    window.addEventListener('keydown', disarm, true);
    return () => {
      window.removeEventListener('focus', resume);
      document.removeEventListener('visibilitychange', resume);
      window.removeEventListener(CONTINUITY_REFRESHED_EVENT, refreshed);
      window.removeEventListener('pointerdown', disarm, true);
      window.removeEventListener('keydown', disarm, true);
    };
  }, []);
}
