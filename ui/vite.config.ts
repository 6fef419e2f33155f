import { defineConfig } from 'vitest/config';

// esbuild's own JSX transform keeps the toolchain free of Babel and of the React plugin.
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    // Each test file gets a fresh context inside a long-lived worker rather than a new worker:
    // jsdom and the app's modules load once a worker instead of once a file, which was most of
    // the suite's processor time. A worker is started again once it holds this much, since what
    // a file leaves behind stays in the worker's heap.
    pool: 'vmThreads',
    poolOptions: { vmThreads: { memoryLimit: '1GB' } },
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    // A run without the generated command calls fails at once rather than skipping most files.
    globalSetup: ['src/test/generated.ts'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Far from what any test takes, so a busy machine never fails a test that works.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
