import { useEffect } from 'react';
import { liveQuery } from 'dexie';
import type { QuorvDesktop } from '../../desktop-contracts';
import { activeWorkspaceRow, readActiveShown, runAction } from '../../store';
import { applyCapture, captureContextOf } from './capture';
import { publishDeduped } from './publishDeduped';

type CaptureBridge = Pick<QuorvDesktop, 'publishCaptureContext' | 'onCapture' | 'captureResult'>;

const newId = () => crypto.randomUUID();

/** Where quick add saves, read as the page shows the row (without its confirmed copy). */
export async function loadCaptureContext(): Promise<ReturnType<typeof captureContextOf>> {
  const { session, row } = await readActiveShown();
  return captureContextOf(row && !row.locked ? row : undefined, session);
}

/** Keeps the shell told where quick add saves, and null once the main window's view is gone. */
export function useCaptureContextPublisher(desktop: CaptureBridge): void {
  useEffect(() => {
    const publish = publishDeduped((value: ReturnType<typeof captureContextOf>) =>
      desktop.publishCaptureContext(value),
    );
    const subscription = liveQuery(loadCaptureContext).subscribe({
      next: publish,
      error: () => publish(null),
    });
    return () => {
      subscription.unsubscribe();
      desktop.publishCaptureContext(null);
    };
  }, [desktop]);
}

/** Applies each capture the shell relays from the panel and answers it once. */
export function useCaptureHandler(desktop: CaptureBridge): void {
  useEffect(
    () =>
      desktop.onCapture((request) => {
        void applyCapture(request, { activeRow: activeWorkspaceRow, run: runAction, newId }).then((answer) =>
          desktop.captureResult(answer),
        );
      }),
    [desktop],
  );
}
