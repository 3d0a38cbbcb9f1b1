// Shapes of the service's incremental sync replies, shared by the client and the dev service.

export interface WorkspaceChange {
  collection: string;
  /** The record's id; for horizons period and key joined by a colon; for metadata "pass" or "settings". */
  key: string;
  /** The whole record, or null to delete it. */
  value: unknown;
}

export interface ChangeBatch {
  revision: number;
  changes: WorkspaceChange[];
}

/** Reply of the incremental endpoints. */
export interface ChangesResponse {
  accountId: string;
  revision: number;
  cursor: string;
  hasMore: boolean;
  batches: ChangeBatch[];
  weekScore: number;
  previousWeekScore: number;
  features?: string[];
}

/** Document lists that travel record by record. */
export const syncCollections = [
  'tasks',
  'horizons',
  'schedules',
  'planning',
  'passHistory',
  'completionEvents',
  'captureBatches',
] as const;

/** The document fields the "settings" metadata record carries. */
export const settingsFields = [
  'configured',
  'timezone',
  'weekStartsOn',
  'choosingQuestion',
  'pickDelayMs',
  'swipeToPickEnabled',
  'autoSelectFirstTask',
  'focusSettings',
] as const;
