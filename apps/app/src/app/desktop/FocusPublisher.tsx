import { useEffect, useReducer, useRef, useState } from 'react';
import { useNavigate } from '@tanstack/react-router';
import type { FocusSnapshot, QuorvDesktop } from '@/desktop-contracts';
import { useWorkspace, useWorkspaceBusy } from '../workspace';
import { applyFocusAction, SAVING_WAIT, storeFocusActionEnv, type FocusActionEnv } from './focusActions';
import { FOCUS_DRAFT_EVENT, hasFocusDraft } from '../capture/focusDraft';
import { focusSnapshot } from './focusSnapshot';
import { publishDeduped } from './publishDeduped';

export interface FocusPublisherProps {
  bridge: QuorvDesktop;
  /** Tests give their own; the window uses the real store and page. */
  env?: (providerBusy: () => boolean) => FocusActionEnv;
}

/**
 * The main window's side of mini focus: tells the shell about the current pass on every change,
 * applies the panel's actions one at a time and opens the focus screen when the panel asks.
 * Renders nothing.
 */
export function FocusPublisher({ bridge, env = storeFocusActionEnv }: FocusPublisherProps) {
  const { workspaceId, workspace, now } = useWorkspace();
  const busy = useWorkspaceBusy();
  const navigate = useNavigate();
  const [running, setRunning] = useState(false);
  const [, draftChanged] = useReducer((n: number) => n + 1, 0);

  const latest = useRef({ workspace, busy });
  latest.current = { workspace, busy };
  const runningRef = useRef(false);
  const publish = useRef<((value: FocusSnapshot | null) => void) | null>(null);

  useEffect(() => {
    window.addEventListener(FOCUS_DRAFT_EVENT, draftChanged);
    return () => window.removeEventListener(FOCUS_DRAFT_EVENT, draftChanged);
  }, []);

  // Declared before the publishing effect so a remount sets the sender up before it is used.
  useEffect(() => {
    publish.current = publishDeduped((value) => bridge.publishFocus(value));
    return () => {
      publish.current = null;
      bridge.publishFocus(null);
    };
  }, [bridge]);

  const snapshot = focusSnapshot({
    workspaceId,
    document: workspace,
    now,
    busy: busy || running,
    hasDraft: hasFocusDraft,
  });
  useEffect(() => {
    publish.current?.(snapshot);
  });

  useEffect(
    () =>
      bridge.onOpenFocus(() => {
        const phase = latest.current.workspace.pass?.phase;
        void navigate({ to: phase === 'focus' || phase === 'crossed' ? '/focus' : '/list' });
      }),
    [bridge, navigate],
  );

  useEffect(() => {
    const actions = env(() => latest.current.busy);
    return bridge.onFocusAction((request) => {
      if (runningRef.current) {
        bridge.focusResult({ id: request.id, error: SAVING_WAIT });
        return;
      }
      runningRef.current = true;
      setRunning(true);
      void applyFocusAction(request as unknown as { id: string } & Record<string, unknown>, actions).then((answer) => {
        bridge.focusResult(answer);
        runningRef.current = false;
        setRunning(false);
      });
    });
  }, [bridge, env]);

  return null;
}
