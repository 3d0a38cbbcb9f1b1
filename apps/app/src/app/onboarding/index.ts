export { WeeklySummary } from './WeeklySummary';
export { SampleSession } from './SampleSession';
export { SampleTaskRow, type SampleTaskRowProps } from './SampleTaskRow';
export { OnboardingIllustration } from './OnboardingIllustration';
export { onboardingRules, onboardingSampleTasks, visibleStep } from './model';
