// Wraps a TrueType/OpenType font in a WOFF 1.0 container: the same tables, each compressed
// with zlib when that makes it smaller. Used at build time to give the page a WOFF next to
// the WOFF2 that the font package ships.
import { deflateSync } from 'node:zlib';
import { readFileSync, writeFileSync, mkdirSync, statSync } from 'node:fs';
import { dirname } from 'node:path';

const pad4 = (n) => (n + 3) & ~3;

export function sfntToWoff(sfnt) {
  const src = Buffer.from(sfnt.buffer, sfnt.byteOffset, sfnt.byteLength);
  if (src.length < 12) throw new Error('font file too short');
  const flavor = src.readUInt32BE(0);
  const numTables = src.readUInt16BE(4);
  if (src.length < 12 + numTables * 16) throw new Error('font table directory truncated');

  const tables = [];
  for (let i = 0; i < numTables; i++) {
    const at = 12 + i * 16;
    const tag = src.readUInt32BE(at);
    const checksum = src.readUInt32BE(at + 4);
    const offset = src.readUInt32BE(at + 8);
    const length = src.readUInt32BE(at + 12);
    if (offset + length > src.length) throw new Error('font table outside the file');
    const data = src.subarray(offset, offset + length);
    const packed = deflateSync(data, { level: 9 });
    tables.push({ tag, checksum, origLength: length, data: packed.length < length ? packed : data });
  }
  // The directory is sorted by tag, as in the font itself.
  tables.sort((a, b) => a.tag - b.tag);

  const headerSize = 44;
  let offset = headerSize + numTables * 20;
  let totalSfntSize = 12 + numTables * 16;
  for (const t of tables) {
    t.offset = offset;
    offset += pad4(t.data.length);
    totalSfntSize += pad4(t.origLength);
  }
  const out = Buffer.alloc(offset);
  out.write('wOFF', 0, 'latin1');
  out.writeUInt32BE(flavor, 4);
  out.writeUInt32BE(out.length, 8);
  out.writeUInt16BE(numTables, 12);
  out.writeUInt16BE(0, 14);
  out.writeUInt32BE(totalSfntSize, 16);
  out.writeUInt16BE(1, 20); // font version 1.0
  out.writeUInt16BE(0, 22);
  // No metadata and no private block: offsets and lengths 24..43 stay zero.
  tables.forEach((t, i) => {
    const at = headerSize + i * 20;
    out.writeUInt32BE(t.tag, at);
    out.writeUInt32BE(t.offset, at + 4);
    out.writeUInt32BE(t.data.length, at + 8);
    out.writeUInt32BE(t.origLength, at + 12);
    out.writeUInt32BE(t.checksum, at + 16);
    t.data.copy(out, t.offset);
  });
  return out;
}

// Writes the WOFF unless an up-to-date one is already there.
export function buildWoff(ttfPath, woffPath) {
  try {
    if (statSync(woffPath).mtimeMs >= statSync(ttfPath).mtimeMs) return false;
  } catch {
    // missing: build it
  }
  mkdirSync(dirname(woffPath), { recursive: true });
  writeFileSync(woffPath, sfntToWoff(readFileSync(ttfPath)));
  return true;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [ttf, woff] = process.argv.slice(2);
  if (!ttf || !woff) {
    console.error('usage: node scripts/woff.js <font.ttf> <font.woff>');
    process.exit(2);
  }
  writeFileSync(woff, sfntToWoff(readFileSync(ttf)));
}
