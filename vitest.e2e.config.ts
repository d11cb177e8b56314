import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Polls wait on a real browser, host and service: on a loaded machine a
    // round trip can take longer than the default second.
    expect: { poll: { timeout: 10_000 } },
    // One Chromium per file is enough load for a shared machine.
    fileParallelism: false,
  },
});
