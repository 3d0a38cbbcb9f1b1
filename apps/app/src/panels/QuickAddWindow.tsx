import { QuickAddView } from './quick-add/QuickAddView';

/** The quick-add panel's page; the root render shows it where the shell put `quorvQuickAdd`. */
export function QuickAddWindow() {
  const bridge = window.quorvQuickAdd;
  if (!bridge) return null;
  return <QuickAddView bridge={bridge} />;
}
