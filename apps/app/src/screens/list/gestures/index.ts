export { useDragToCross, SNAP_ZONE, SPRING_BACK_MS, type DragPhase, type DragToCross } from './useDragToCross';
export {
  useSwipeToPick,
  swipeThreshold,
  resist,
  REENTRY_MS,
  type SwipeChoice,
  type SwipePhase,
  type SwipeToPick,
} from './useSwipeToPick';
export { useLongPress, LONG_PRESS_MS, type LongPressHandlers } from './useLongPress';
