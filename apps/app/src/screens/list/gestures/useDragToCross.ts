import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent, type RefObject } from 'react';
import { useBounceBack } from '@/ui/focus-widgets';
import { useAbandonOnLeave } from '@/ui/abandonOnLeave';
import { phaseMs } from '@/ui/media';
import { capturePointer, isMainPress, vibrate } from './vibrate';

export type DragPhase = 'idle' | 'dragging' | 'snapped' | 'returning';

/** Remaining distance to the target's centre within which the handle snaps. */
export const SNAP_ZONE = 24;
export const SNAP_VIBRATION_MS = 50;
export const SPRING_BACK_MS = 420;

interface ActiveDrag {
  pointerId: number;
  startX: number;
  maximum: number;
  snapped: boolean;
  geometry: string;
}

export interface DragToCross {
  origin: RefObject<HTMLElement | null>;
  target: RefObject<HTMLElement | null>;
  distance: number;
  phase: DragPhase;
  /** 0..100 of the way from the handle's slot to the finish target. */
  progress: number;
  handlers: {
    onPointerDown: (event: PointerEvent<HTMLElement>) => void;
    onPointerMove: (event: PointerEvent<HTMLElement>) => void;
    onPointerUp: (event: PointerEvent<HTMLElement>) => void;
    onPointerCancel: (event: PointerEvent<HTMLElement>) => void;
    onLostPointerCapture: (event: PointerEvent<HTMLElement>) => void;
  };
}

/** Where both ends stand now; a drag whose ends moved under it no longer means what it did. */
export function geometryOf(origin: Element, target: Element): string {
  const o = origin.getBoundingClientRect();
  const t = target.getBoundingClientRect();
  return [o.x, o.y, t.x, t.y].join(':');
}

/** Horizontal distance between the centres of the two boxes, at least 1. */
export function dragMaximum(origin: DOMRectReadOnly, target: DOMRectReadOnly): number {
  return Math.max(1, target.x + target.width / 2 - (origin.x + origin.width / 2));
}

/** The handle's travel for a pointer at clientX, and whether it is within the snap zone. */
export function dragTravel(startX: number, clientX: number, maximum: number): { travel: number; snapped: boolean } {
  const travel = Math.min(maximum, Math.max(0, clientX - startX));
  return { travel, snapped: maximum - travel <= SNAP_ZONE };
}

/** Drag a row's cross handle onto its finish target; landing there calls onLanded. */
export function useDragToCross(resetKey: string, disabled: boolean, onLanded: () => void): DragToCross {
  const origin = useRef<HTMLElement | null>(null);
  const target = useRef<HTMLElement | null>(null);
  const [distance, setDistance, rebound] = useBounceBack();
  const [phase, setPhase] = useState<DragPhase>('idle');
  const [maximum, setMaximum] = useState(1);
  const drag = useRef<ActiveDrag | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const landed = useRef(onLanded);
  useLayoutEffect(() => {
    landed.current = onLanded;
  });

  const clearTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const reset = useCallback(() => {
    clearTimer();
    drag.current = null;
    setDistance(0);
    setPhase('idle');
  }, [clearTimer, setDistance]);

  const springBack = useCallback(() => {
    if (!drag.current) return;
    drag.current = null;
    clearTimer();
    rebound();
    setPhase('returning');
    timer.current = setTimeout(() => {
      timer.current = null;
      // The bounce is over by now; its last frame may still be pending.
      setDistance(0);
      setPhase('idle');
    }, phaseMs(SPRING_BACK_MS));
  }, [clearTimer, rebound, setDistance]);

  useEffect(() => {
    reset();
  }, [resetKey, disabled, reset]);

  useAbandonOnLeave(reset);
  useEffect(() => {
    window.addEventListener('resize', reset);
    return () => {
      window.removeEventListener('resize', reset);
      clearTimer();
    };
  }, [reset, clearTimer]);

  // The row's layout can change under a running drag (a neighbour grows, the list reflows).
  useEffect(() => {
    const parent = origin.current?.parentElement;
    if (!parent || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => {
      const active = drag.current;
      if (!active || !origin.current || !target.current) return;
      if (geometryOf(origin.current, target.current) !== active.geometry) reset();
    });
    observer.observe(parent);
    return () => observer.disconnect();
  }, [reset]);

  const follow = useCallback(
    (active: ActiveDrag, clientX: number) => {
      const { travel, snapped } = dragTravel(active.startX, clientX, active.maximum);
      if (snapped && !active.snapped) vibrate(SNAP_VIBRATION_MS);
      active.snapped = snapped;
      setPhase(snapped ? 'snapped' : 'dragging');
      setDistance(snapped ? active.maximum : travel);
    },
    [setDistance],
  );

  const onPointerDown = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (disabled || !isMainPress(event)) return;
      const from = origin.current;
      const to = target.current;
      if (!from || !to) return;
      const max = dragMaximum(from.getBoundingClientRect(), to.getBoundingClientRect());
      reset();
      drag.current = {
        pointerId: event.pointerId,
        startX: event.clientX,
        maximum: max,
        snapped: false,
        geometry: geometryOf(from, to),
      };
      setMaximum(max);
      setPhase('dragging');
      capturePointer(event.currentTarget, event.pointerId);
    },
    [disabled, reset],
  );

  const onPointerMove = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (active && event.pointerId === active.pointerId) follow(active, event.clientX);
    },
    [follow],
  );

  const onPointerUp = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (!active || event.pointerId !== active.pointerId) return;
      follow(active, event.clientX);
      if (!active.snapped) {
        springBack();
        return;
      }
      drag.current = null;
      clearTimer();
      setPhase('idle');
      setDistance(0);
      landed.current();
    },
    [follow, springBack, clearTimer, setDistance],
  );

  const onCancel = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (active && event.pointerId === active.pointerId) springBack();
    },
    [springBack],
  );

  return {
    origin,
    target,
    distance,
    phase,
    progress: Math.min(100, (distance / maximum) * 100),
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: onCancel, onLostPointerCapture: onCancel },
  };
}
