// Line icons drawn in the current text colour; the style sheet sets their size.
const PATHS = {
  inv: [2, 'M14 2H6a2 2 0 00-2 2v16a2 2 0 002 2h12a2 2 0 002-2V8z', 'M14 2v6h6M16 13H8M16 17H8M10 9H8'],
  rec: [2, 'M4 2v20l2-1 2 1 2-1 2 1 2-1 2 1 2-1 2 1V2l-2 1-2-1-2 1-2-1-2 1-2-1-2 1z', 'M8 10h8M8 14h6'],
  sale: [2, 'M12 2v20M17 5H9.5a3.5 3.5 0 000 7h5a3.5 3.5 0 010 7H6'],
  rep: [2, 'M18 20V10M12 20V4M6 20v-6'],
  plus: [2.2, 'M12 5v14M5 12h14'],
  edit: [2, 'M12 20h9', 'M16.5 3.5a2.12 2.12 0 013 3L7 19l-4 1 1-4 12.5-12.5z'],
  trash: [2, 'M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6'],
  home: [2, 'M3 10.5L12 3l9 7.5V20a1 1 0 01-1 1h-5v-6H9v6H4a1 1 0 01-1-1v-9.5z'],
  chq: [2, 'M2 6h20v12H2z', 'M6 14h5M6 10h3M15 14h3'],
};

const cache = new Map();

// Markup text of one icon, or "" for an unknown key. Callers put it into `html` via `trusted`.
export function icon(key) {
  if (!Object.hasOwn(PATHS, key)) return '';
  let svg = cache.get(key);
  if (!svg) {
    const [width, ...paths] = PATHS[key];
    svg =
      `<svg class="ic" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="${width}"` +
      ` stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
      paths.map((d) => `<path d="${d}"/>`).join('') +
      '</svg>';
    cache.set(key, svg);
  }
  return svg;
}
