// Component tests opt into jsdom per file with `// @vitest-environment jsdom`.
// IndexedDB comes from fake-indexeddb in every test, loaded before any database wrapper.
import 'fake-indexeddb/auto';
import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/dom';

// The machine running the suite is often busy; waits for the page are generous. Beside a second
// full test run and builds (load of six processes a core), a lazily loaded screen or the note
// editor took 8–9 s to show.
configure({ asyncUtilTimeout: 15_000 });

// jsdom does no layout and has no elementFromPoint; the note editor asks it what lies under a
// click. Nothing lies anywhere, as in an empty page.
if (typeof document !== 'undefined' && typeof document.elementFromPoint !== 'function') {
  document.elementFromPoint = () => null;
}
