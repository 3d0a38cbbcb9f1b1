import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { DownloadIcon, LoaderCircleIcon, RefreshCwIcon, TriangleAlertIcon, XIcon } from 'lucide-react';
import type { UpdateState } from '@/desktop-contracts';
import { flushPendingWrites } from '@/store';
import { Button, cn } from '@/ui';
import { PLEASE_TRY_AGAIN, bannerKey, bannerText } from './banner';
import { updateBridge } from './bridge';

/** The shell gives up waiting after 15 s; the page becomes usable again a moment later. */
export const PREPARE_TIMEOUT_MS = 16_000;

const IDLE: UpdateState = { status: 'idle' };

function setPageInert(inert: boolean) {
  if (typeof document !== 'undefined') document.body.inert = inert;
}

/**
 * The desktop shell's update progress as a card, and the page's part of an install: when the shell
 * asks, the page stops taking input and finishes its database writes first. The card is drawn in
 * `place` when one is given (nothing while that place is not there), else where it stands.
 */
export function DesktopUpdateBanner({ place }: { place?: HTMLElement | null }) {
  const [bridge] = useState(updateBridge);
  const [state, setState] = useState<UpdateState>(IDLE);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  // Counts the shell's prepare requests, so a click can tell whether one followed it.
  const prepares = useRef(0);

  useEffect(() => {
    if (!bridge) return;
    let live = true;
    let heard = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frozen = false;
    const release = () => {
      frozen = false;
      clearTimeout(timer);
      setPageInert(false);
      setInstalling(false);
    };
    bridge.getUpdateState().then(
      (first) => {
        if (live && !heard) setState(first);
      },
      // Not reported: the banner waits for the first event.
      () => {},
    );
    const stopUpdates = bridge.onUpdate((next) => {
      heard = true;
      setState(next);
      if (next.status === 'ready') return;
      setInstalling(false);
      // The shell reports that the install failed: it will not restart, so the page is usable again.
      if (frozen) release();
    });
    const stopPrepare = bridge.onPrepareUpdate(() => {
      prepares.current += 1;
      frozen = true;
      setPageInert(true);
      flushPendingWrites().then(
        () => {
          if (live) bridge.readyForUpdate();
        },
        () => {
          if (live) release();
        },
      );
      clearTimeout(timer);
      timer = setTimeout(release, PREPARE_TIMEOUT_MS);
    });
    return () => {
      live = false;
      stopUpdates();
      stopPrepare();
      clearTimeout(timer);
      setPageInert(false);
    };
  }, [bridge]);

  const fail = useCallback((failure: unknown) => {
    setInstalling(false);
    setState({ status: 'error', message: failure instanceof Error ? failure.message : PLEASE_TRY_AGAIN });
  }, []);

  const install = useCallback(async () => {
    if (!bridge) return;
    setInstalling(true);
    const before = prepares.current;
    try {
      await bridge.installUpdate();
      // "Later", or nothing to install: no prepare request came.
      if (prepares.current === before) setInstalling(false);
    } catch (failure) {
      fail(failure);
    }
  }, [bridge, fail]);

  const retry = useCallback(async () => {
    if (!bridge) return;
    setDismissed(null);
    try {
      await bridge.checkForUpdates();
    } catch (failure) {
      fail(failure);
    }
  }, [bridge, fail]);

  const key = bannerKey(state);
  if (!bridge || state.status === 'idle' || dismissed === key || place === null) return null;
  const text = bannerText(state);
  const busy = state.status === 'checking' || state.status === 'downloading';
  const Icon = busy ? LoaderCircleIcon : state.status === 'ready' ? RefreshCwIcon : TriangleAlertIcon;

  const card = (
    <aside
      aria-label="Desktop app update"
      data-update-status={state.status}
      className={cn(
        'relative z-[110] ml-auto w-full max-w-[24rem] rounded-2xl border border-primary/25',
        'bg-background p-4 shadow-lg [-webkit-app-region:no-drag]',
      )}
    >
      <div className="flex items-start gap-3">
        <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-primary/10 text-primary">
          <Icon aria-hidden className={cn('size-5', busy && 'motion-safe:animate-spin')} />
        </span>
        <div role="status" aria-atomic="true" className="min-w-0 flex-1 space-y-1 pt-0.5">
          <p className="text-sm font-semibold">{text.title}</p>
          {text.body && <p className="text-sm text-muted-foreground">{text.body}</p>}
          {state.status === 'ready' && state.message && <p className="text-sm text-destructive">{state.message}</p>}
        </div>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Dismiss desktop update notification"
          disabled={installing}
          onClick={() => setDismissed(key)}
        >
          <XIcon aria-hidden />
        </Button>
      </div>
      {text.percent !== null && (
        <div
          role="progressbar"
          aria-label="Update download progress"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={text.percent}
          className="mt-3 h-1 w-full overflow-hidden rounded-full bg-border"
        >
          <div className="h-full bg-primary" style={{ width: `${text.percent}%` }} />
        </div>
      )}
      {state.status === 'ready' && (
        <Button className="mt-3 min-h-11 w-full" disabled={installing} onClick={() => void install()}>
          <DownloadIcon aria-hidden />
          {installing ? 'Restarting…' : 'Restart to update'}
        </Button>
      )}
      {state.status === 'error' && (
        <Button variant="outline" className="mt-3 min-h-11 w-full" onClick={() => void retry()}>
          Retry
        </Button>
      )}
    </aside>
  );
  return place ? createPortal(card, place) : card;
}

const PlaceContext = createContext<((place: HTMLElement | null) => void) | null>(null);

/**
 * Keeps the banner (its state and the install hand-shake) for as long as this host lives, and lets
 * the layout below it, which may be rebuilt meanwhile, say where the card goes.
 */
export function DesktopUpdateHost({ children }: { children: ReactNode }) {
  const [place, setPlace] = useState<HTMLElement | null>(null);
  return (
    <PlaceContext.Provider value={setPlace}>
      <DesktopUpdateBanner place={place} />
      {children}
    </PlaceContext.Provider>
  );
}

/**
 * The banner's own room in the layout: the card pushes the page down instead of lying over its
 * controls. Without a banner on display it takes no room.
 */
export function DesktopUpdatePlace({ className }: { className?: string }) {
  const setPlace = useContext(PlaceContext);
  if (!setPlace) return null;
  return <div ref={setPlace} className={cn('px-6 pt-3 empty:hidden', className)} />;
}
