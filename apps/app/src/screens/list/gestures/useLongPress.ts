import { useCallback, useEffect, useLayoutEffect, useRef, type MouseEvent, type PointerEvent } from 'react';
import { clearSelection, isMainPress, vibrate } from './vibrate';

export const LONG_PRESS_MS = 500;
/** Movement that turns a press into a scroll or a drag. */
export const LONG_PRESS_TOLERANCE = 10;
export const LONG_PRESS_VIBRATION_MS = 30;

export interface LongPressHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onPointerMove: (event: PointerEvent<HTMLElement>) => void;
  onPointerUp: (event: PointerEvent<HTMLElement>) => void;
  onPointerCancel: (event: PointerEvent<HTMLElement>) => void;
  onClickCapture: (event: MouseEvent<HTMLElement>) => void;
  onContextMenu: (event: MouseEvent<HTMLElement>) => void;
}

interface Press {
  pointerId: number;
  x: number;
  y: number;
}

/** Holding the element half a second calls onLongPress; the click that follows is swallowed. */
export function useLongPress(disabled: boolean, onLongPress: () => void): LongPressHandlers {
  const press = useRef<Press | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fired = useRef(false);
  const callback = useRef(onLongPress);
  useLayoutEffect(() => {
    callback.current = onLongPress;
  });

  const stop = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    press.current = null;
  }, []);

  useEffect(() => {
    if (disabled) stop();
  }, [disabled, stop]);
  useEffect(() => stop, [stop]);

  const onPointerDown = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      fired.current = false;
      stop();
      if (disabled || !isMainPress(event)) return;
      const origin = event.target instanceof Element ? event.target : null;
      if (origin?.closest('[data-no-long-press]')) return;
      press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
      timer.current = setTimeout(() => {
        timer.current = null;
        press.current = null;
        fired.current = true;
        vibrate(LONG_PRESS_VIBRATION_MS);
        clearSelection();
        callback.current();
      }, LONG_PRESS_MS);
    },
    [disabled, stop],
  );

  const onPointerMove = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const held = press.current;
      if (!held || event.pointerId !== held.pointerId) return;
      if (Math.hypot(event.clientX - held.x, event.clientY - held.y) > LONG_PRESS_TOLERANCE) stop();
    },
    [stop],
  );

  const onPointerEnd = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (press.current && event.pointerId === press.current.pointerId) stop();
    },
    [stop],
  );

  const onClickCapture = useCallback((event: MouseEvent<HTMLElement>) => {
    if (!fired.current) return;
    fired.current = false;
    event.preventDefault();
    event.stopPropagation();
  }, []);

  const onContextMenu = useCallback(
    (event: MouseEvent<HTMLElement>) => {
      if (!disabled && (press.current !== null || fired.current)) event.preventDefault();
    },
    [disabled],
  );

  return {
    onPointerDown,
    onPointerMove,
    onPointerUp: onPointerEnd,
    onPointerCancel: onPointerEnd,
    onClickCapture,
    onContextMenu,
  };
}
