import { defineConfig } from 'vitest/config';

// Browser journeys against the built application in Debian's Chromium.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    globalSetup: ['./e2e/support/build.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A page on a busy machine can take seconds to settle; a poll still fails when it never does.
    expect: { poll: { timeout: 10_000 } },
  },
});
