import { defineConfig } from 'vitest/config';

// The host embeds dist/ and allows only scripts of its own origin plus the
// hash of the one entry script, so the build must stay one script and one
// style sheet with no inline code.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: { include: ['src/**/*.test.ts', 'src/**/*.test.tsx'] },
});
