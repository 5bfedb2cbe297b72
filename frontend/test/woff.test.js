import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { sfntToWoff } from '../scripts/woff.js';

const here = dirname(fileURLToPath(import.meta.url));
const ttf = readFileSync(join(here, '../node_modules/vazirmatn/fonts/ttf/Vazirmatn-Regular.ttf'));

describe('WOFF from the TrueType font', () => {
  it('holds every table of the font byte for byte, with a consistent header', () => {
    const woff = sfntToWoff(ttf);
    expect(woff.toString('latin1', 0, 4)).toBe('wOFF');
    expect(woff.readUInt32BE(4)).toBe(ttf.readUInt32BE(0));
    expect(woff.readUInt32BE(8)).toBe(woff.length);
    const n = ttf.readUInt16BE(4);
    expect(woff.readUInt16BE(12)).toBe(n);
    let sfntSize = 12 + 16 * n;
    let lastTag = -1;
    for (let i = 0; i < n; i++) {
      const at = 44 + i * 20;
      const [tag, off, comp, orig, sum] = [0, 4, 8, 12, 16].map((k) => woff.readUInt32BE(at + k));
      expect(tag).toBeGreaterThan(lastTag);
      lastTag = tag;
      expect(off % 4).toBe(0);
      const stored = woff.subarray(off, off + comp);
      const data = comp < orig ? inflateSync(stored) : stored;
      // Find the same table in the font's own directory.
      let found = null;
      for (let j = 0; j < n; j++) {
        const d = 12 + j * 16;
        if (ttf.readUInt32BE(d) === tag) found = { sum: ttf.readUInt32BE(d + 4), off: ttf.readUInt32BE(d + 8), len: ttf.readUInt32BE(d + 12) };
      }
      expect(found).not.toBeNull();
      expect(sum).toBe(found.sum);
      expect(orig).toBe(found.len);
      expect(Buffer.compare(data, ttf.subarray(found.off, found.off + found.len))).toBe(0);
      sfntSize += (orig + 3) & ~3;
    }
    expect(woff.readUInt32BE(16)).toBe(sfntSize);
    expect(woff.length).toBeLessThan(ttf.length);
  });

  it('rejects a file that is not a font', () => {
    expect(() => sfntToWoff(Buffer.from('short'))).toThrow();
    const bad = Buffer.alloc(12);
    bad.writeUInt16BE(4, 4);
    expect(() => sfntToWoff(bad)).toThrow();
  });
});
