import { defineConfig } from 'vitest/config';

export default defineConfig({
  // A minute each: beside a second test run a fault test took 6 s, over Vitest's default 5 s.
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'test/**/*.test.ts'],
    passWithNoTests: true,
    testTimeout: 60_000,
  },
});
