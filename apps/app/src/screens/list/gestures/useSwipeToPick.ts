import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent,
  type TransitionEvent,
} from 'react';
import { useAbandonOnLeave } from '@/ui/abandonOnLeave';
import { phaseMs } from '@/ui/media';
import { capturePointer, clearSelection, isMainPress, vibrate } from './vibrate';

export type SwipePhase = 'idle' | 'dragging' | 'armed' | 'returning' | 'leaving' | 'entering';
export type SwipeChoice = 'dot' | 'skip';

export const SWIPE_DEAD_ZONE = 10;
export const SWIPE_RESISTANCE = 0.35;
export const SWIPE_ARM_VIBRATION_MS = 30;
export const FLY_OUT_EXTRA = 80;
export const CHOICE_DELAY_MS = 220;
export const RETURN_MS = 320;
export const ENTER_MS = 220;
/** How long a card that made its choice waits for the next card before it comes back by itself. */
export const REENTRY_MS = 1500;
const FIRST_THRESHOLD = 110;

/** The distance a card must travel to count as a choice: 40 % of its width, within 110..180 px. */
export function swipeThreshold(cardWidth: number): number {
  return Math.min(180, Math.max(110, cardWidth * 0.4));
}

/** The card's offset for a pointer movement of dx: nothing in the dead zone, then 1:1, then damped. */
export function resist(dx: number, threshold: number): number {
  const d = Math.abs(dx) - SWIPE_DEAD_ZONE;
  if (d <= 0) return 0;
  const offset = d <= threshold ? d : threshold + (d - threshold) * SWIPE_RESISTANCE;
  return Math.sign(dx) * offset;
}

// A press on these stays theirs (buttons, fields, links), never a swipe.
const OWN_PRESS = 'button, input, textarea, a, select, [contenteditable="true"]';

interface ActiveSwipe {
  pointerId: number;
  startX: number;
  startY: number;
  width: number;
  armed: boolean;
}

export interface SwipeToPick {
  x: number;
  phase: SwipePhase;
  /** 0..1 of the way to the threshold. */
  progress: number;
  direction: SwipeChoice | null;
  handlers: {
    onPointerDown: (event: PointerEvent<HTMLElement>) => void;
    onPointerMove: (event: PointerEvent<HTMLElement>) => void;
    onPointerUp: (event: PointerEvent<HTMLElement>) => void;
    onPointerCancel: (event: PointerEvent<HTMLElement>) => void;
    onLostPointerCapture: (event: PointerEvent<HTMLElement>) => void;
    onTransitionEnd: (event: TransitionEvent<HTMLElement>) => void;
  };
}

/** Swipe the choosing card right to pick its task ("dot") or left to pass it ("skip"). */
export function useSwipeToPick(
  resetKey: string,
  disabled: boolean,
  onChoose: (choice: SwipeChoice) => void,
): SwipeToPick {
  const [x, setXState] = useState(0);
  const [phase, setPhaseState] = useState<SwipePhase>('idle');
  const [threshold, setThreshold] = useState(FIRST_THRESHOLD);
  const xRef = useRef(0);
  const phaseRef = useRef<SwipePhase>('idle');
  const thresholdRef = useRef(FIRST_THRESHOLD);
  const drag = useRef<ActiveSwipe | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chosen = useRef(false);
  const leaving = useRef<SwipeChoice>('dot');
  const choose = useRef(onChoose);
  const disabledRef = useRef(disabled);
  useLayoutEffect(() => {
    choose.current = onChoose;
    disabledRef.current = disabled;
  });

  const setX = useCallback((value: number) => {
    xRef.current = value;
    setXState(value);
  }, []);
  const setPhase = useCallback((value: SwipePhase) => {
    phaseRef.current = value;
    setPhaseState(value);
  }, []);
  const clearTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const later = useCallback(
    (ms: number, then: () => void) => {
      clearTimer();
      timer.current = setTimeout(() => {
        timer.current = null;
        then();
      }, ms);
    },
    [clearTimer],
  );

  const enter = useCallback(() => {
    chosen.current = false;
    setX(0);
    setPhase('entering');
    later(phaseMs(ENTER_MS), () => setPhase('idle'));
  }, [later, setPhase, setX]);

  const returnCard = useCallback(() => {
    drag.current = null;
    setX(0);
    setPhase('returning');
    later(phaseMs(RETURN_MS), () => setPhase('idle'));
  }, [later, setPhase, setX]);

  const cancel = useCallback(() => {
    if (drag.current) returnCard();
  }, [returnCard]);

  const makeChoice = useCallback(() => {
    if (chosen.current) return;
    chosen.current = true;
    clearTimer();
    choose.current(leaving.current);
    later(REENTRY_MS, () => {
      if (phaseRef.current === 'leaving') enter();
    });
  }, [clearTimer, later, enter]);

  // A new card: the old one has flown out, so the new one enters; otherwise everything settles.
  const lastKey = useRef(resetKey);
  useEffect(() => {
    if (lastKey.current === resetKey) return;
    lastKey.current = resetKey;
    drag.current = null;
    if (phaseRef.current === 'leaving') {
      enter();
    } else {
      clearTimer();
      setX(0);
      setPhase('idle');
    }
  }, [resetKey, enter, clearTimer, setPhase, setX]);

  useEffect(() => {
    if (disabled) cancel();
    // The choice failed and no new card came: bring the same card back.
    else if (phaseRef.current === 'leaving' && chosen.current) enter();
  }, [disabled, cancel, enter]);

  useAbandonOnLeave(cancel);
  useEffect(() => clearTimer, [clearTimer]);

  /** Follows the pointer; false when the movement turned out to be a vertical scroll. */
  const follow = useCallback(
    (active: ActiveSwipe, event: PointerEvent<HTMLElement>): boolean => {
      const dx = event.clientX - active.startX;
      const dy = event.clientY - active.startY;
      if (Math.abs(dy) > Math.abs(dx) && Math.abs(dy) > SWIPE_DEAD_ZONE) {
        returnCard();
        return false;
      }
      const offset = resist(dx, thresholdRef.current);
      const armed = Math.abs(offset) >= thresholdRef.current;
      if (armed && !active.armed) vibrate(SWIPE_ARM_VIBRATION_MS);
      active.armed = armed;
      if (offset !== 0 && xRef.current === 0) clearSelection();
      setPhase(armed ? 'armed' : 'dragging');
      setX(offset);
      return true;
    },
    [returnCard, setPhase, setX],
  );

  const onPointerDown = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (disabled || phaseRef.current === 'leaving' || !isMainPress(event)) return;
      if (document.querySelector('[role="dialog"]')) return;
      if (event.target instanceof Element && event.target.closest(OWN_PRESS)) return;
      clearTimer();
      const width = event.currentTarget.clientWidth;
      thresholdRef.current = swipeThreshold(width);
      setThreshold(thresholdRef.current);
      drag.current = { pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, width, armed: false };
      setPhase('dragging');
      capturePointer(event.currentTarget, event.pointerId);
    },
    [disabled, clearTimer, setPhase],
  );

  const onPointerMove = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (active && event.pointerId === active.pointerId) follow(active, event);
    },
    [follow],
  );

  const onPointerUp = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (!active || event.pointerId !== active.pointerId) return;
      if (!follow(active, event)) return;
      drag.current = null;
      if (disabledRef.current || !active.armed) {
        returnCard();
        return;
      }
      const sign = xRef.current > 0 ? 1 : -1;
      leaving.current = sign > 0 ? 'dot' : 'skip';
      clearTimer();
      chosen.current = false;
      setPhase('leaving');
      setX(sign * (active.width + FLY_OUT_EXTRA));
      const wait = phaseMs(CHOICE_DELAY_MS);
      if (wait === 0) makeChoice();
      else later(wait, makeChoice);
    },
    [follow, returnCard, clearTimer, setPhase, setX, makeChoice, later],
  );

  const onCancel = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const active = drag.current;
      if (active && event.pointerId === active.pointerId) returnCard();
    },
    [returnCard],
  );

  const onTransitionEnd = useCallback(
    (event: TransitionEvent<HTMLElement>) => {
      if (event.target !== event.currentTarget || event.propertyName !== 'transform') return;
      if (phaseRef.current === 'leaving' && !chosen.current) makeChoice();
    },
    [makeChoice],
  );

  return {
    x,
    phase,
    progress: Math.min(1, Math.abs(x) / threshold),
    direction: x > 0 ? 'dot' : x < 0 ? 'skip' : null,
    handlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp,
      onPointerCancel: onCancel,
      onLostPointerCapture: onCancel,
      onTransitionEnd,
    },
  };
}
