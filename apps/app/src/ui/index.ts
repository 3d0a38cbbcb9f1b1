export { cn } from './cn';
export { Button, buttonVariants, type ButtonProps } from './button';
export { Input, type InputProps } from './input';
export {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogOverlay,
  DialogPortal,
  DialogTitle,
  DialogTrigger,
} from './dialog';
export { Tabs, TabsContent, TabsList, TabsTrigger } from './tabs';
export { Segmented, SegmentedItem } from './segmented';
export { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from './menu';
export { Tooltip, TooltipProvider } from './tooltip';
export { Notice, NOTICE_MS, useAutoClose } from './notice';
export { useAbandonOnLeave } from './abandonOnLeave';
export { dialogOpen, focusFellToPage, useLandingFocus } from './landingFocus';
export { SHEET_QUERY, NARROW_QUERY, WIDE_QUERY, REDUCED_MOTION_QUERY, useMediaQuery, phaseMs } from './media';
export { useSubmitQueue, isBlankText, isEmptyText, type SubmitQueue, type SubmitQueueOptions } from './submitQueue';
export { UnsentNotices } from './unsentNotice';
