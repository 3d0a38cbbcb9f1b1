import type { UpdateState } from '@/desktop-contracts';

export const CHECKING_TITLE = 'Checking for updates…';
export const DOWNLOADING_TITLE = 'Downloading update';
export const KEEP_WORKING = 'You can keep working.';
export const READY_TITLE = 'A fresh version is ready';
export const RESTART_WHEN_READY = 'Restart when you’re ready.';
export const ERROR_TITLE = 'Couldn’t update Quorvanel';
export const PLEASE_TRY_AGAIN = 'Please try again.';

/** Identifies what the banner shows; the percent is left out so progress does not undo a dismissal. */
export function bannerKey(state: UpdateState): string {
  return [state.status, state.version ?? '', state.message ?? ''].join(':');
}

/** The percent as the banner shows it: a whole number from 0 to 100. */
export function shownPercent(percent: number): number {
  return Math.min(100, Math.max(0, Math.round(percent)));
}

export interface BannerText {
  title: string;
  body: string | null;
  /** Only while downloading with a known percent. */
  percent: number | null;
}

/** The title and body of a state; idle is never shown. */
export function bannerText(state: UpdateState): BannerText {
  switch (state.status) {
    case 'checking':
      return { title: CHECKING_TITLE, body: null, percent: null };
    case 'downloading': {
      const percent =
        typeof state.percent === 'number' && Number.isFinite(state.percent) ? shownPercent(state.percent) : null;
      return {
        title: DOWNLOADING_TITLE,
        body: percent === null ? KEEP_WORKING : `${percent}% · ${KEEP_WORKING}`,
        percent,
      };
    }
    case 'ready':
      return {
        title: READY_TITLE,
        body: `${state.version ? `Version ${state.version} is ready. ` : ''}${RESTART_WHEN_READY}`,
        percent: null,
      };
    case 'error':
      return { title: ERROR_TITLE, body: state.message || PLEASE_TRY_AGAIN, percent: null };
    case 'idle':
      return { title: '', body: null, percent: null };
  }
}
