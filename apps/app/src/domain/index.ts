// The domain's public surface: the workspace model and the focus engine.
export * from './records';
export * from './policies';
export * from './dates';
export * from './rules';
export * from './actions';
export * from './step';
export * from './reducer';
export * from './serverActions';
export * from './attempts';
export * from './weekScores';
export * from './pass';
export * from './passTerms';
export * from './queue';
export * from './panelActions';
export * from './schedules';
export * from './planning';
export * from './stats';

// Two modules name a PassKind: the record field (pass or queue) keeps the name,
// the ten pass steps of the reducer are exported as PassStepKind.
export type { PassKind } from './records';
export type { PassKind as PassStepKind } from './pass';
