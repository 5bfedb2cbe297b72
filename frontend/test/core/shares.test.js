import { describe, expect, it } from 'vitest';
import { partnerShares } from '../../src/core/shares.js';

describe('partnerShares', () => {
  // The same split as the host's CalculateShares: the first half toward zero, the odd rial to
  // the second partner, also for a negative total.
  it.each([
    [0, 0, 0],
    [10, 5, 5],
    [11, 5, 6],
    [-10, -5, -5],
    [-11, -5, -6],
    [-1, 0, -1],
    [9007199254740991, 4503599627370495, 4503599627370496],
  ])('%s splits as %s and %s', (total, zelmavi, darmik) => {
    expect(partnerShares(total)).toEqual({ zelmavi, darmik });
  });
});
