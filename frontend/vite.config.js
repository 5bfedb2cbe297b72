import { defineConfig } from 'vite';

// The page is served by the host from its embedded copy of dist/, with the folder of
// index.html as the origin's root; every asset name carries a hash of its content.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
  },
});
