import { beforeEach, describe, expect, it } from 'vitest';
import { learnFrom, saveMarks, serverKeepsVersions, versionOf, resetLedger } from '../../src/core/ledger.js';

beforeEach(() => resetLedger());

describe('what a dialog adds to its save', () => {
  it('nothing, against a server whose records carry no version', () => {
    learnFrom([{ id: 1 }, { id: 2, version: '3' }, null]);
    expect(serverKeepsVersions()).toBe(false);
    expect(saveMarks(undefined)).toEqual({});
    expect(saveMarks({ id: 1 })).toEqual({});
  });

  it('the version an edit opened, and a request id of its own for each new record', () => {
    learnFrom([{ id: 1, version: 4 }]);
    expect(serverKeepsVersions()).toBe(true);
    expect(saveMarks({ id: 1, version: 4 })).toEqual({ version: 4 });
    const a = saveMarks(undefined).request_id;
    const b = saveMarks(null).request_id;
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(b).toMatch(/^[0-9a-f]{32}$/);
    expect(a).not.toBe(b);
  });

  it('reads only whole positive versions', () => {
    expect([4, 0, -1, 1.5, '4', null].map((v) => versionOf({ version: v }))).toEqual([4, undefined, undefined, undefined, undefined, undefined]);
  });
});
