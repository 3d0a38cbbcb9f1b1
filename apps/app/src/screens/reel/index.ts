export { ChoosingReel, type ChoosingReelProps, type ChoosingAnswer } from './ChoosingReel';
export { UpNextRow, type UpNextRowProps } from './UpNextRow';
export { ignoreShortcutKey } from './keys';
