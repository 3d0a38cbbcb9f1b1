// Fixtures for the schedule screens' tests: schedules, and the in-memory workspace context.
import type { RepeatRule, Schedule } from '@/domain';

export { FakeWorkspaceProvider, fakeWorkspace, type FakeWorkspaceControl } from '@/app/workspace/fakeWorkspace.testkit';

export function schedule(id: string, title: string, rule: RepeatRule, extra: Partial<Schedule> = {}): Schedule {
  return {
    id,
    arrivalPosition: 'end',
    title,
    rule,
    nextDate: rule.firstDate,
    version: 1,
    occurrence: 0,
    state: 'active',
    heldTask: null,
    currentTaskId: null,
    ...extra,
  };
}

export const once = (firstDate: string): RepeatRule => ({ frequency: 'once', interval: 1, firstDate });
export const every = (frequency: RepeatRule['frequency'], interval: number, firstDate: string): RepeatRule => ({
  frequency,
  interval,
  firstDate,
});
