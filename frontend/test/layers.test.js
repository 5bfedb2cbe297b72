// The page's modules are laid out in layers, each importing only from its own layer or the ones
// below: core <- widgets <- dialogs <- pages <- shell <- main. Nothing imports the shell but the
// entry, and no module reaches itself again through its imports.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join, relative, resolve, dirname, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../src');
const RANK = { core: 0, widgets: 1, dialogs: 2, pages: 3, 'shell.js': 4, 'main.js': 5 };

function modules(dir = SRC) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? modules(join(dir, e.name)) : e.name.endsWith('.js') ? [join(dir, e.name)] : [],
  );
}

const name = (file) => relative(SRC, file).split(sep).join('/');
const rankOf = (file) => RANK[name(file).split('/')[0]];

// Static imports and re-exports (with or without bindings) and dynamic imports.
const SPECIFIER = /(?:^|[;\s])(?:import|export)\s*(?:[\w*${}\s,]+?\s*from\s*)?['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g;

export function importsOf(text) {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  return [...code.matchAll(SPECIFIER)].map((m) => m[1] ?? m[2]);
}

// file -> the page modules it imports (style sheets, images and packages left out).
function graph() {
  const edges = new Map();
  for (const file of modules()) {
    const targets = importsOf(readFileSync(file, 'utf8'))
      .filter((s) => s.startsWith('.') && s.endsWith('.js'))
      .map((s) => resolve(dirname(file), s));
    edges.set(file, targets);
  }
  return edges;
}

function cycles(edges) {
  const found = [];
  const state = new Map(); // file -> 'open' while on the path, 'done' after
  const visit = (file, path) => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'open') {
      found.push([...path.slice(path.indexOf(file)), file].map(name).join(' -> '));
      return;
    }
    state.set(file, 'open');
    for (const next of edges.get(file) ?? []) visit(next, [...path, file]);
    state.set(file, 'done');
  };
  for (const file of edges.keys()) visit(file, []);
  return found;
}

describe('module layers', () => {
  const edges = graph();

  it('reads every kind of import statement', () => {
    const text = `import a from './a.js';\nimport { b,\n c } from "./b.js";\nimport './c.js';\nexport { d } from './d.js';\nexport * from './e.js';\nconst f = await import('./f.js');\n// import './not-me.js';`;
    expect(importsOf(text)).toEqual(['./a.js', './b.js', './c.js', './d.js', './e.js', './f.js']);
    // The page's own known edges are seen.
    const of = (file) => (edges.get(join(SRC, file)) ?? []).map(name);
    expect(of('main.js')).toContain('shell.js');
    expect(of('shell.js')).toContain('pages/pages.js');
  });

  it('places every module in a layer and resolves every import to a module', () => {
    for (const [file, targets] of edges) {
      expect(rankOf(file), `${name(file)} is in no layer`).toBeTypeOf('number');
      for (const t of targets) expect(existsSync(t), `${name(file)} imports missing ${name(t)}`).toBe(true);
    }
  });

  it('imports only from the same layer or below; only the entry imports the shell', () => {
    const upward = [];
    for (const [file, targets] of edges) {
      for (const t of targets) {
        if (rankOf(t) > rankOf(file) || (name(t) === 'shell.js' && name(file) !== 'main.js')) upward.push(`${name(file)} -> ${name(t)}`);
      }
    }
    expect(upward).toEqual([]);
  });

  it('has no import cycle', () => {
    expect(cycles(edges)).toEqual([]);
  });

  it('finds a cycle and an upward import when there is one', () => {
    const [a, b, c] = ['pages/a.js', 'pages/b.js', 'core/c.js'].map((f) => join(SRC, f));
    expect(cycles(new Map([[a, [b]], [b, [c]], [c, [a]]]))).toEqual(['pages/a.js -> pages/b.js -> core/c.js -> pages/a.js']);
    expect(rankOf(a) > rankOf(c)).toBe(true);
  });
});
