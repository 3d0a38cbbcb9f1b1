import { describe, expect, it } from 'vitest';
import {
  defaultFocusSettings,
  effectiveFocusSettings,
  focusMethodHelp,
  focusPresets,
  legacyFocusSettings,
  newDocumentFocusSettings,
  newWorkspaceDocument,
  policyFor,
  presetOf,
  validateFocusSettings,
  withPreset,
} from './policies';
import type { FocusPresetKey } from './policies';
import { DomainError } from './records';
import type { FocusSettings } from './records';
import { applyMutation, prepareMutation } from './reducer';

const INERT = {
  goalLinksEnabled: false,
  goalLedStart: 'off',
  showScheduleCount: false,
  suggestCheckBack: false,
} as const;

const keyFields = (s: FocusSettings) => ({
  requireFirst: s.requireFirst,
  workFrom: s.workFrom,
  limit: s.limit,
  loop: s.loop,
  supply: s.supply,
});

function refusal(settings: unknown): string | undefined {
  try {
    validateFocusSettings(settings as FocusSettings);
  } catch (error) {
    expect(error).toBeInstanceOf(DomainError);
    return (error as Error).message;
  }
  return undefined;
}

describe('presets', () => {
  const keys: FocusPresetKey[] = ['little-and-often', 'final-version', 'five-tasks', 'stand-out'];

  it('lists the four presets in display order, each with a label and help', () => {
    expect(focusPresets.map((p) => p.key)).toEqual(keys);
    expect(keys.map((k) => focusMethodHelp[k].label)).toEqual([
      'Little and often',
      'Final Version',
      '5 Tasks',
      'Stand-out',
    ]);
  });

  it.each(keys)('%s round-trips through its settings and presetOf', (key) => {
    const settings = policyFor(withPreset({ ...defaultFocusSettings }, key));
    expect(presetOf(settings)).toBe(key);
    expect(validateFocusSettings(settings)).toBe(settings);
    // The legacy form always agrees with loop and limit.
    expect(settings.selectionMode).toBe(settings.loop ? 'queue' : 'pass');
    expect(settings.queueSize).toBe(settings.limit ?? 5);
  });

  it.each([
    ['five-tasks values with automatic supply', { ...withPreset({}, 'five-tasks'), supply: 'auto' }, null],
    [
      'stand-out values with automatic supply (supply ignored without loop)',
      { ...withPreset({}, 'stand-out'), supply: 'auto' },
      'stand-out',
    ],
    [
      'little-and-often working from the beginning',
      { ...withPreset({}, 'little-and-often'), workFrom: 'beginning' },
      null,
    ],
    ['final-version with a limit', { ...withPreset({}, 'final-version'), limit: 7 }, null],
  ] as const)('presetOf %s', (_name, settings, expected) => {
    expect(presetOf(settings as unknown as FocusSettings)).toBe(expected);
  });

  it('defaults are final-version; a new document gets little-and-often', () => {
    expect(defaultFocusSettings).toEqual({
      ...withPreset({}, 'final-version'),
      selectionMode: 'pass',
      queueSize: 5,
      ...INERT,
    });
    expect(newDocumentFocusSettings).toEqual({
      ...withPreset({}, 'little-and-often'),
      selectionMode: 'queue',
      queueSize: 5,
      ...INERT,
    });
    expect(Object.isFrozen(defaultFocusSettings) && Object.isFrozen(newDocumentFocusSettings)).toBe(true);
  });
});

describe('policyFor and effectiveFocusSettings', () => {
  it.each([
    ['absent settings', undefined, true],
    ['absent settings, even without the document first pick', undefined, false],
    ['null settings', null, true],
  ])('%s read as the defaults', (_name, settings, autoSelect) => {
    expect(policyFor(settings, autoSelect)).toEqual(defaultFocusSettings);
    expect(presetOf(effectiveFocusSettings(settings, autoSelect))).toBe('final-version');
  });

  it('modern settings are completed from the defaults with the legacy fields recomputed', () => {
    const policy = policyFor({ loop: true, limit: 8, requireFirst: false, selectionMode: 'pass', queueSize: 3 }, true);
    expect(policy).toEqual({
      ...defaultFocusSettings,
      loop: true,
      limit: 8,
      requireFirst: false,
      selectionMode: 'queue',
      queueSize: 8,
    });
  });

  it('a modern setting of loop false still counts as modern', () => {
    // With loop present the document's autoSelectFirstTask plays no part.
    expect(policyFor({ loop: false, requireFirst: true }, false).requireFirst).toBe(true);
  });

  // Legacy settings carry no loop: selectionMode, queueSize and the document's first pick.
  it.each([
    [
      'a queue with the first pick',
      { selectionMode: 'queue', queueSize: 7 },
      true,
      { requireFirst: true, workFrom: 'end', limit: 7, loop: true, supply: 'pick' },
    ],
    [
      'a queue without the first pick',
      { selectionMode: 'queue', queueSize: 7 },
      false,
      { requireFirst: false, workFrom: 'beginning', limit: 7, loop: true, supply: 'pick' },
    ],
    [
      'a single pass without the first pick',
      { selectionMode: 'pass' },
      false,
      { requireFirst: false, workFrom: 'end', limit: null, loop: false, supply: 'pick' },
    ],
    [
      'a single pass with the first pick',
      { selectionMode: 'pass', queueSize: 9 },
      true,
      { requireFirst: true, workFrom: 'end', limit: null, loop: false, supply: 'pick' },
    ],
    ['no fields at all', {}, true, { requireFirst: true, workFrom: 'end', limit: null, loop: false, supply: 'pick' }],
  ] as const)('legacy: %s', (_name, settings, autoSelect, expected) => {
    const policy = policyFor(settings as Partial<FocusSettings>, autoSelect);
    expect(keyFields(policy)).toEqual(expected);
    // What the screen shows is what a pass runs under.
    expect(keyFields(effectiveFocusSettings(settings as Partial<FocusSettings>, autoSelect))).toEqual(expected);
  });

  it.each(['little-and-often', 'final-version', 'five-tasks'] as const)(
    '%s survives a service without focus methods',
    (key) => {
      const shown = effectiveFocusSettings(withPreset({ ...defaultFocusSettings }, key));
      const sent = legacyFocusSettings(shown);
      const rebuilt = policyFor(sent, shown.requireFirst);
      expect(keyFields(rebuilt)).toEqual(keyFields(shown));
      expect(presetOf(rebuilt)).toBe(key);
    },
  );

  it('keeps requireFirstEveryScan in the policy and drops it from the effective settings', () => {
    const stored = { ...defaultFocusSettings, requireFirstEveryScan: true };
    expect(policyFor(stored).requireFirstEveryScan).toBe(true);
    expect('requireFirstEveryScan' in effectiveFocusSettings(stored)).toBe(false);
  });

  it('does not change the settings it reads', () => {
    const stored = Object.freeze({ selectionMode: 'queue', queueSize: 4 }) as Partial<FocusSettings>;
    const policy = policyFor(stored, false);
    expect(policy).not.toBe(stored);
    expect(stored).toEqual({ selectionMode: 'queue', queueSize: 4 });
  });
});

describe('legacyFocusSettings', () => {
  it('copies only the six fields older services know', () => {
    const settings = {
      ...newDocumentFocusSettings,
      goalLinksEnabled: true,
      goalLedStart: 'daily',
      requireFirstEveryScan: true,
    } as FocusSettings;
    expect(legacyFocusSettings(settings)).toEqual({
      selectionMode: 'queue',
      queueSize: 5,
      goalLinksEnabled: true,
      goalLedStart: 'daily',
      showScheduleCount: false,
      suggestCheckBack: false,
    });
  });
});

describe('validateFocusSettings', () => {
  const valid: FocusSettings = { ...defaultFocusSettings };

  it.each([
    ['limit null', {}],
    ['limit 3', { limit: 3, queueSize: 3 }],
    ['limit 10', { limit: 10, queueSize: 10 }],
    ['automatic supply without limit when not looping', { supply: 'auto', loop: false, limit: null }],
    ['automatic supply with a limit', { supply: 'auto', loop: true, limit: 4, queueSize: 4, selectionMode: 'queue' }],
    ['a goal-led start with goal links', { goalLedStart: 'alternate', goalLinksEnabled: true }],
    ['requireFirstEveryScan false', { requireFirstEveryScan: false }],
  ])('accepts %s', (_name, change) => {
    const settings = { ...valid, ...change } as FocusSettings;
    expect(validateFocusSettings(settings)).toBe(settings);
  });

  it.each([
    ['limit 2', { limit: 2 }, 'Invalid focus settings'],
    ['limit 11', { limit: 11 }, 'Invalid focus settings'],
    ['limit 3.5', { limit: 3.5 }, 'Invalid focus settings'],
    ['limit as text', { limit: '5' }, 'Invalid focus settings'],
    ['queueSize 2', { queueSize: 2 }, 'Invalid focus settings'],
    ['selectionMode unknown', { selectionMode: 'stack' }, 'Invalid focus settings'],
    ['workFrom unknown', { workFrom: 'middle' }, 'Invalid focus settings'],
    ['supply unknown', { supply: 'list' }, 'Invalid focus settings'],
    ['goalLedStart unknown', { goalLedStart: 'weekly' }, 'Invalid focus settings'],
    ['requireFirst not a boolean', { requireFirst: 'yes' }, 'Invalid focus settings'],
    ['loop missing', { loop: undefined }, 'Invalid focus settings'],
    ['suggestCheckBack not a boolean', { suggestCheckBack: 1 }, 'Invalid focus settings'],
    ['requireFirstEveryScan null', { requireFirstEveryScan: null }, 'Invalid focus settings'],
    [
      'a daily goal-led start without goal links',
      { goalLedStart: 'daily' },
      'Turn on goal links to use a goal-led start',
    ],
    ['automatic supply without a limit', { loop: true, supply: 'auto', limit: null }, 'Automatic supply needs a limit'],
    // Precedence: malformed beats goal links, goal links beat supply.
    ['malformed and goal-led', { goalLedStart: 'daily', queueSize: 0 }, 'Invalid focus settings'],
    [
      'goal-led and automatic without limit',
      { goalLedStart: 'daily', loop: true, supply: 'auto', limit: null },
      'Turn on goal links to use a goal-led start',
    ],
  ])('refuses %s', (_name, change, message) => {
    expect(refusal({ ...valid, ...change })).toBe(message);
  });

  it.each([null, 'settings', 5])('refuses a non-object %j', (value) => {
    expect(refusal(value)).toBe('Invalid focus settings');
  });
});

describe('a start on a service without focus methods', () => {
  const at = '2025-01-02T09:00:00.000Z';

  // Settings chosen while the service supported them, then a start on one that does not.
  it.each([
    ['little-and-often', true],
    ['five-tasks', true],
    ['five-tasks', false],
    ['final-version', true],
  ] as const)('%s (document first pick %s) runs as the screen shows it', (key, storedFirst) => {
    const doc = newWorkspaceDocument('UTC');
    doc.accountId = 'account-1';
    doc.configured = true;
    doc.autoSelectFirstTask = storedFirst;
    doc.focusSettings = effectiveFocusSettings(withPreset({ ...defaultFocusSettings }, key));
    doc.tasks.push({
      id: 't1',
      title: 'One',
      completed: false,
      createdAt: at,
      firstWritten: at,
      continuationOf: null,
      followUpOf: null,
      position: 1,
      attempts: [],
    });
    Object.freeze(doc);
    let n = 0;
    const newId = () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}`;
    const mutation = prepareMutation(doc, { kind: 'start' }, newId(), at, newId);
    expect('loop' in (mutation as { focusSettings: object }).focusSettings).toBe(false);
    const pass = applyMutation(doc, mutation, false, at).pass!;
    const shown = effectiveFocusSettings(doc.focusSettings, storedFirst);
    expect(keyFields(pass.policy)).toEqual(keyFields(shown));
    expect(pass.autoSelectFirstTask).toBe(shown.requireFirst);
  });
});
