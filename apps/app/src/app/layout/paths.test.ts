import { describe, expect, it } from 'vitest';
import { isCurrentMobileItem, layoutModes, showsQuickAddButton, type ModeInput } from './paths';

const base: ModeInput = { configured: true, path: '/list', wide: true };

describe('layout modes', () => {
  it.each<[string, Partial<ModeInput>, { onboardingShown: boolean; focusMode?: boolean }]>([
    ['not configured on /list', { configured: false }, { onboardingShown: true }],
    ['not configured on /results', { configured: false, path: '/results' }, { onboardingShown: true }],
    ['not configured on /settings', { configured: false, path: '/settings' }, { onboardingShown: false }],
    ['not configured on /delete-account', { configured: false, path: '/delete-account' }, { onboardingShown: false }],
    ['not configured on /focus', { configured: false, path: '/focus' }, { onboardingShown: true, focusMode: false }],
    ['configured on /setup', { path: '/setup' }, { onboardingShown: true }],
    ['ready step without a pass on /list', { onboardingStep: 5 }, { onboardingShown: true }],
    ['ready step with a finished pass', { onboardingStep: 5, passPhase: 'done' }, { onboardingShown: true }],
    ['ready step on /settings', { onboardingStep: 5, path: '/settings' }, { onboardingShown: false }],
    ['ready step while a pass runs', { onboardingStep: 5, passPhase: 'focus' }, { onboardingShown: false }],
    ['earlier step of a configured workspace', { onboardingStep: 3 }, { onboardingShown: false }],
    ['configured on /focus', { path: '/focus' }, { onboardingShown: false, focusMode: true }],
  ])('%s', (_, input, expected) => {
    const modes = layoutModes({ ...base, ...input });
    expect(modes.onboardingShown).toBe(expected.onboardingShown);
    if (expected.focusMode !== undefined) expect(modes.focusMode).toBe(expected.focusMode);
  });

  it.each<[string, Partial<ModeInput>, { sideBarShown: boolean; headerShown: boolean }]>([
    ['wide list', {}, { sideBarShown: true, headerShown: false }],
    ['wide focus', { path: '/focus' }, { sideBarShown: false, headerShown: true }],
    ['narrow focus', { path: '/focus', wide: false }, { sideBarShown: false, headerShown: false }],
    ['narrow list', { wide: false }, { sideBarShown: false, headerShown: false }],
    ['wide onboarding', { configured: false }, { sideBarShown: false, headerShown: false }],
  ])('%s: side bar and header', (_, input, expected) => {
    const { sideBarShown, headerShown } = layoutModes({ ...base, ...input });
    expect({ sideBarShown, headerShown }).toEqual(expected);
  });

  it.each<[string, Partial<ModeInput>, boolean]>([
    ['configured without an onboarding record', { path: '/setup' }, true],
    ['configured at an earlier step', { path: '/setup', onboardingStep: 4 }, true],
    ['configured at the ready step', { path: '/setup', onboardingStep: 5 }, false],
    ['not configured', { path: '/setup', configured: false }, false],
    ['configured elsewhere', { path: '/list' }, false],
  ])('/setup is left for the list: %s', (_, input, leave) => {
    expect(layoutModes({ ...base, ...input }).leaveSetup).toBe(leave);
  });

  it.each<[string, PassPhase | undefined, boolean]>([
    ['/list', 'choosing', true],
    ['/', 'choosing', true],
    ['/focus', 'choosing', false],
    ['/list', 'focus', false],
    ['/list', undefined, false],
  ])('choosing on the list at %s in phase %s: %s', (path, passPhase, choosing) => {
    expect(layoutModes({ ...base, path, passPhase }).choosingOnList).toBe(choosing);
  });
});

type PassPhase = ModeInput['passPhase'];

describe('navigation', () => {
  it.each([
    ['/more', '/settings', true],
    ['/more', '/delete-account', true],
    ['/more', '/more', true],
    ['/more', '/list', false],
    ['/list', '/list', true],
    ['/list', '/settings', false],
    ['/results', '/results', true],
  ])('bottom item %s is current on %s: %s', (item, path, current) => {
    expect(isCurrentMobileItem(item, path)).toBe(current);
  });

  it.each([
    ['/list', false, false],
    ['/', false, false],
    ['/more', false, false],
    ['/results', true, false],
    ['/results', false, true],
    ['/focus', false, true],
    ['/settings', false, true],
  ])('quick-add button on %s (onboarding %s): %s', (path, onboarding, shown) => {
    expect(showsQuickAddButton(path, onboarding)).toBe(shown);
  });
});
