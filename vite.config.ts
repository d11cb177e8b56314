import { createLogger } from 'vite';
import { defineConfig } from 'vitest/config';

// The brand font files are not in the repository (the page falls back to the
// system font), so their URLs cannot resolve at build time; say nothing about
// them and keep other warnings visible.
const logger = createLogger();
const warnOnce = logger.warnOnce.bind(logger);
logger.warnOnce = (message, options) => {
  if (!/\/fonts\/Switzer-\w+\.woff2/.test(message)) warnOnce(message, options);
};

// The host embeds dist/ and allows only scripts of its own origin plus the
// hash of the one entry script, so the build must stay one script and one
// style sheet with no inline code.
export default defineConfig({
  customLogger: logger,
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // A test of the whole popover waits for several steps, each of which may
    // take seconds on a loaded machine; the default five seconds for the
    // whole test are not enough there.
    testTimeout: 30_000,
  },
});
