// Builds the page into dist/ (embedded by the shell) with hashed names under /assets/, the
// module script and the style sheet both marked crossorigin; no inline script.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/support/records.ts'],
    environment: 'node',
    // The seeded tests take a second or two alone and many times that on a loaded two-core
    // machine running the other suites beside them: a minute a test, where the default 5 s
    // failed sound tests. Speed is measured by the benchmarks, never by this limit.
    testTimeout: 60_000,
  },
});
