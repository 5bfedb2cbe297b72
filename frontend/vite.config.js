import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import { buildWoff } from './scripts/woff.js';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const FONT_TTF = here('./node_modules/vazirmatn/fonts/ttf/Vazirmatn-Regular.ttf');
const FONT_WOFF = here('./assets/fonts/Vazirmatn-Regular.woff');

// The font package ships WOFF2 and TrueType only; the WOFF is made from the TrueType file
// before anything resolves the style sheet's font URLs.
function woffFont() {
  return {
    name: 'tarnel-woff-font',
    config() {
      buildWoff(FONT_TTF, FONT_WOFF);
    },
  };
}

// The page is served by the host from its embedded copy of dist/, with the folder of
// index.html as the origin's root; every asset name carries a hash of its content.
export default defineConfig({
  base: '/',
  plugins: [woffFont()],
  resolve: {
    alias: { '@vazirmatn': here('./node_modules/vazirmatn/fonts/webfonts') },
  },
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
