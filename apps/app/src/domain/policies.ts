// Focus policies: the four named presets, the defaults, the reading of stored
// (modern or legacy) settings into a full policy, the legacy subset older
// services accept, preset recognition and validation.
import {
  DomainError,
  deviceTimeZone,
  emptyWorkspaceDocument,
  type FocusSettings,
  type GoalLedStart,
  type Supply,
  type WorkFrom,
  type WorkspaceDocument,
} from './records';

export type FocusPresetKey = 'little-and-often' | 'final-version' | 'five-tasks' | 'stand-out';

export interface FocusPreset {
  key: FocusPresetKey;
  requireFirst: boolean;
  workFrom: WorkFrom;
  limit: number | null;
  loop: boolean;
  supply: Supply;
}

/** The presets, in the order the settings screen lists them and `presetOf` tries them. */
export const focusPresets: readonly Readonly<FocusPreset>[] = Object.freeze([
  Object.freeze({ key: 'little-and-often', requireFirst: true, workFrom: 'end', limit: 5, loop: true, supply: 'pick' }),
  Object.freeze({
    key: 'final-version',
    requireFirst: true,
    workFrom: 'end',
    limit: null,
    loop: false,
    supply: 'pick',
  }),
  Object.freeze({
    key: 'five-tasks',
    requireFirst: false,
    workFrom: 'beginning',
    limit: 5,
    loop: true,
    supply: 'pick',
  }),
  Object.freeze({
    key: 'stand-out',
    requireFirst: false,
    workFrom: 'beginning',
    limit: null,
    loop: false,
    supply: 'pick',
  }),
] as FocusPreset[]);

/** What the settings screen shows for each preset. */
export const focusMethodHelp: Readonly<Record<FocusPresetKey, { label: string; help: string }>> = Object.freeze({
  'little-and-often': Object.freeze({
    label: 'Little and often',
    help: 'Start with the oldest task, pick what draws you more than your last pick, and work from your last pick. Unfinished tasks go to the back of the session and come round again soon.',
  }),
  'final-version': Object.freeze({
    label: 'Final Version',
    help: 'Start with the oldest task, pick what draws you more than your last pick, and work from your last pick.',
  }),
  'five-tasks': Object.freeze({
    label: '5 Tasks',
    help: 'Pick up to five tasks and work them in list order. Unfinished tasks stay in the session, and you pick more when two are left.',
  }),
  'stand-out': Object.freeze({
    label: 'Stand-out',
    help: 'Pick whatever stands out, then work your picks in list order. Unfinished tasks go to the end of your list.',
  }),
});

export const DEFAULT_QUEUE_SIZE = 5;

export const invalidFocusSettingsMessage = 'Invalid focus settings';
export const goalLinksNeededMessage = 'Turn on goal links to use a goal-led start';
export const autoSupplyNeedsLimitMessage = 'Automatic supply needs a limit';

function presetByKey(key: FocusPresetKey): Readonly<FocusPreset> {
  const preset = focusPresets.find((p) => p.key === key);
  if (!preset) throw new Error(`unknown focus preset ${key}`);
  return preset;
}

/** The five settings a preset fixes, on top of the given settings. */
export function withPreset<T extends Partial<FocusSettings>>(
  settings: T,
  key: FocusPresetKey,
): T & Omit<FocusPreset, 'key'> {
  const { requireFirst, workFrom, limit, loop, supply } = presetByKey(key);
  return { ...settings, requireFirst, workFrom, limit, loop, supply };
}

/** selectionMode and queueSize recomputed from loop and limit. */
function withLegacyFields(settings: FocusSettings): FocusSettings {
  return {
    ...settings,
    selectionMode: settings.loop === true ? 'queue' : 'pass',
    queueSize: settings.limit ?? DEFAULT_QUEUE_SIZE,
  };
}

/** The final-version preset with the legacy and inert fields at their defaults. */
export const defaultFocusSettings: Readonly<FocusSettings> = Object.freeze(
  withLegacyFields({
    ...withPreset({}, 'final-version'),
    selectionMode: 'pass',
    queueSize: DEFAULT_QUEUE_SIZE,
    goalLinksEnabled: false,
    goalLedStart: 'off',
    showScheduleCount: false,
    suggestCheckBack: false,
  }),
);

/** What a fresh workspace starts with: little-and-often. */
export const newDocumentFocusSettings: Readonly<FocusSettings> = Object.freeze(
  withLegacyFields(withPreset({ ...defaultFocusSettings }, 'little-and-often')),
);

/** Settings that carry `loop` were written since focus methods exist; others are legacy. */
/** A fresh guest workspace: the empty document with the new-document focus method. */
export function newWorkspaceDocument(timezone: string = deviceTimeZone()): WorkspaceDocument {
  const focusSettings: FocusSettings = { ...newDocumentFocusSettings };
  return {
    ...emptyWorkspaceDocument(timezone),
    autoSelectFirstTask: focusSettings.requireFirst,
    focusSettings,
  };
}

export function isModernFocusSettings(settings: Partial<FocusSettings>): boolean {
  return settings.loop !== undefined;
}

/** Defaults overlaid with the given fields; undefined members do not overwrite. */
function mergeWithDefaults(settings: Partial<FocusSettings>): FocusSettings {
  const merged: Record<string, unknown> = { ...defaultFocusSettings };
  for (const [key, value] of Object.entries(settings)) {
    if (value !== undefined) merged[key] = value;
  }
  return merged as unknown as FocusSettings;
}

/**
 * The full policy of stored settings. Absent settings are the defaults.
 *
 * Legacy settings (no `loop`) hold only selectionMode and queueSize, so the
 * document's autoSelectFirstTask is the one other bit they carry: it gives the
 * first pick, and a queue without a first pick works from the beginning. That
 * way little-and-often and five-tasks, sent to a service without
 * "focus-methods" as their legacy subset with autoSelectFirstTask = their
 * requireFirst, come back as themselves.
 */
export function policyFor(
  settings: Partial<FocusSettings> | null | undefined,
  autoSelectFirstTask: boolean = true,
): FocusSettings {
  if (settings == null) return { ...defaultFocusSettings };
  const merged = mergeWithDefaults(settings);
  if (isModernFocusSettings(settings)) return withLegacyFields(merged);
  const loop = merged.selectionMode === 'queue';
  const requireFirst = autoSelectFirstTask;
  return {
    ...merged,
    requireFirst,
    workFrom: loop && !requireFirst ? 'beginning' : 'end',
    limit: loop ? merged.queueSize : null,
    loop,
    supply: 'pick',
  };
}

/**
 * What the settings screen shows and edits, what a settings mutation stores
 * (after validation) and what a start mutation carries.
 */
export function effectiveFocusSettings(
  settings: Partial<FocusSettings> | null | undefined,
  autoSelectFirstTask: boolean = true,
): FocusSettings {
  const { requireFirstEveryScan: _dropped, ...policy } = policyFor(settings, autoSelectFirstTask);
  return policy;
}

export type LegacyFocusSettings = Pick<
  FocusSettings,
  'selectionMode' | 'queueSize' | 'goalLinksEnabled' | 'goalLedStart' | 'showScheduleCount' | 'suggestCheckBack'
>;

/** The subset a service without "focus-methods" accepts. */
export function legacyFocusSettings(settings: FocusSettings): LegacyFocusSettings {
  return {
    selectionMode: settings.selectionMode,
    queueSize: settings.queueSize,
    goalLinksEnabled: settings.goalLinksEnabled,
    goalLedStart: settings.goalLedStart,
    showScheduleCount: settings.showScheduleCount,
    suggestCheckBack: settings.suggestCheckBack,
  };
}

/** The first preset the settings match (supply counts only when they loop); null means custom. */
export function presetOf(
  settings: Pick<FocusSettings, 'requireFirst' | 'workFrom' | 'limit' | 'loop' | 'supply'>,
): FocusPresetKey | null {
  for (const preset of focusPresets) {
    if (
      preset.requireFirst === settings.requireFirst &&
      preset.workFrom === settings.workFrom &&
      preset.limit === settings.limit &&
      preset.loop === settings.loop &&
      (!settings.loop || preset.supply === settings.supply)
    ) {
      return preset.key;
    }
  }
  return null;
}

const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
const isSizeInRange = (value: unknown): boolean =>
  typeof value === 'number' && Number.isInteger(value) && value >= 3 && value <= 10;
const goalLedStarts: readonly GoalLedStart[] = ['off', 'alternate', 'daily'];

/** Returns the settings unchanged when they are a valid policy; otherwise refuses. */
export function validateFocusSettings<T extends FocusSettings>(settings: T): T {
  if (settings === null || typeof settings !== 'object') throw new DomainError(invalidFocusSettingsMessage);
  const s = settings as Record<string, unknown>;
  const wellFormed =
    (s.selectionMode === 'pass' || s.selectionMode === 'queue') &&
    (s.workFrom === 'end' || s.workFrom === 'beginning') &&
    (s.supply === 'pick' || s.supply === 'auto') &&
    (s.limit === null || isSizeInRange(s.limit)) &&
    isSizeInRange(s.queueSize) &&
    goalLedStarts.includes(s.goalLedStart as GoalLedStart) &&
    (s.requireFirstEveryScan === undefined || isBoolean(s.requireFirstEveryScan)) &&
    isBoolean(s.requireFirst) &&
    isBoolean(s.loop) &&
    isBoolean(s.goalLinksEnabled) &&
    isBoolean(s.showScheduleCount) &&
    isBoolean(s.suggestCheckBack);
  if (!wellFormed) throw new DomainError(invalidFocusSettingsMessage);
  if (settings.goalLedStart !== 'off' && !settings.goalLinksEnabled) throw new DomainError(goalLinksNeededMessage);
  if (settings.loop && settings.supply === 'auto' && settings.limit === null) {
    throw new DomainError(autoSupplyNeedsLimitMessage);
  }
  return settings;
}
