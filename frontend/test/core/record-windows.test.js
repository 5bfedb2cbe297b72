import { describe, expect, it, vi } from 'vitest';
import { BLOCK, KEEP_BLOCKS, WindowedRecords, everyRow } from '../../src/core/record-windows.js';
import { numbered, windowAnswer } from '../support/windows.js';

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

describe('a list in windows', () => {
  it('counts every match from the first window and reads as a list of the rows it holds', async () => {
    const all = numbered(1000);
    const ask = vi.fn(async (w) => windowAnswer(all, w));
    const list = new WindowedRecords(ask, { filter: 'inv-1', sort: { column: 'total_amount', direction: 'desc' } });
    expect(await list.first()).toBe(true);
    expect(ask).toHaveBeenCalledWith({ offset: 0, limit: BLOCK, filter: 'inv-1', sort: { column: 'total_amount', direction: 'desc' } });
    // INV-1, INV-10…19, INV-100…199, INV-1000: 112, the largest amount first.
    expect(list.length).toBe(112);
    expect(list.at(0).id).toBe(1000);
    expect(list.at(BLOCK)).toBeUndefined(); // not come yet
    expect(list.find((r) => r.id === 150).id).toBe(150);
    expect(list.find((r) => r.id === 1)).toBeUndefined(); // the last of them, not held
    expect(list.findIndex((r) => r.id === 199)).toBe(1);
  });

  it('asks for the blocks in view, two at a time, and tells the table as each comes', async () => {
    const all = numbered(10000);
    const calls = [];
    const ask = (w) => new Promise((resolve) => calls.push({ w, answer: () => resolve(windowAnswer(all, w)) }));
    const list = new WindowedRecords(ask);
    const first = list.first();
    calls.shift().answer();
    await first;
    const told = vi.fn();
    list.onRows = told;
    list.want(5000, 5350); // blocks 50 to 53
    expect(calls.map((c) => c.w.offset).sort()).toEqual([5100, 5200]); // the middle ones first
    list.want(5000, 5350); // asked again while out: nothing more
    expect(calls).toHaveLength(2);
    calls.shift().answer();
    await settle();
    expect(told).toHaveBeenCalledTimes(1);
    expect(list.at(5100).id).toBe(5101);
    expect(calls).toHaveLength(2); // the next block took the free place
    while (calls.length) {
      calls.shift().answer();
      await settle();
    }
    for (const i of [5000, 5349]) expect(list.at(i).id).toBe(i + 1);
  });

  it('keeps only the blocks nearest the view, and asks again for a block whose call failed only later', async () => {
    const all = numbered(100000);
    let fail = false;
    const ask = vi.fn(async (w) => {
      if (fail) throw new Error('gone');
      return windowAnswer(all, w);
    });
    const list = new WindowedRecords(ask);
    await list.first();
    for (let b = 0; b < 3 * KEEP_BLOCKS; b++) {
      list.want(b * BLOCK, (b + 1) * BLOCK);
      await settle();
    }
    expect(list.blocks.size).toBe(KEEP_BLOCKS);
    expect(list.at(0)).toBeUndefined();
    expect(list.at((3 * KEEP_BLOCKS - 1) * BLOCK).id).toBe((3 * KEEP_BLOCKS - 1) * BLOCK + 1);
    fail = true;
    list.want(90000, 90010);
    await settle();
    const calls = ask.mock.calls.length;
    list.want(90000, 90010);
    await settle();
    expect(ask.mock.calls.length).toBe(calls);
    expect(list.at(90000)).toBeUndefined();
  });

  it('a refusal is no list; a reload deep in a list that got shorter starts at its beginning', async () => {
    expect(await new WindowedRecords(async () => ({ success: false, message: 'no' })).first()).toBe(false);
    const all = numbered(150);
    const ask = vi.fn(async (w) => windowAnswer(all.slice(0, 50), w));
    const list = new WindowedRecords(ask);
    expect(await list.first(120)).toBe(true);
    expect(ask.mock.calls.map(([w]) => w.offset)).toEqual([100, 0]);
    expect([list.length, list.at(0).id]).toEqual([50, 1]);
  });

  it('every row in order, a window at a time, each let go; a window refused ends it', async () => {
    const all = numbered(2500);
    const ask = vi.fn(async (w) => windowAnswer(all, w));
    const parts = [];
    for await (const part of everyRow(ask, { filter: 'inv', size: 1000 })) parts.push([part.rows.length, part.done, part.total]);
    expect(parts).toEqual([[1000, 1000, 2500], [1000, 2000, 2500], [500, 2500, 2500]]);
    expect(ask.mock.calls.map(([w]) => w)).toEqual([0, 1000, 2000].map((offset) => ({ offset, limit: 1000, filter: 'inv' })));
    const refused = async () => {
      for await (const _ of everyRow(async () => ({ success: false }))) void _;
    };
    await expect(refused()).rejects.toThrow();
  });
});
