// Component tests opt into jsdom per file with `// @vitest-environment jsdom`.
// IndexedDB comes from fake-indexeddb in every test, loaded before any database wrapper.
import 'fake-indexeddb/auto';
import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/dom';

// The machine running the suite is often busy; waits for the page are generous.
configure({ asyncUtilTimeout: 5000 });
