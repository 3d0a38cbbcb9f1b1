import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

/** Renders a panel's page into its root; a page opened in a window without its panel's bridge shows nothing. */
export function mountPanel(tree: ReactNode): void {
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<StrictMode>{tree}</StrictMode>);
}
