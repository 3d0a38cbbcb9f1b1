export { ShellSlotsContext, useShellSlots, type ShellSlotsValue } from './context';
export { HeaderSlot, AccountSlot, MoreSlot, useNoticesSlot, useOnboardingSlot } from './slots';
export { FocusUpdatedNotice } from './Notices';
export { signIn } from './signIn';
export { syncStatus, accountLabel, blockedEntry, offersCombine, loadShellQuery, type ShellQuery } from './status';
