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
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Far from what any test takes, so a busy machine never fails a test that works.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
