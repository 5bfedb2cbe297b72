import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  MONTH_NAMES,
  WEEKDAY_INITIALS,
  clockText,
  gregorianToJalali,
  isJalaliLeapYear,
  jalaliMonthLength,
  jalaliToGregorian,
  todayJalali,
} from '../../src/core/jalali.js';

const DAY_MS = 86400000;
const dayNumber = ([y, m, d]) => {
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d);
  return Math.round(t.getTime() / DAY_MS);
};

describe('conversions', () => {
  it.each([
    [[2025, 3, 21], [1404, 1, 1]],
    [[2025, 3, 20], [1403, 12, 30]],
    [[2024, 3, 20], [1403, 1, 1]],
    [[2024, 3, 19], [1402, 12, 29]],
    [[2026, 3, 20], [1404, 12, 29]],
    [[2026, 3, 21], [1405, 1, 1]],
    [[2025, 9, 22], [1404, 6, 31]],
    [[2025, 9, 23], [1404, 7, 1]],
    [[2024, 2, 29], [1402, 12, 10]],
    [[2000, 1, 1], [1378, 10, 11]],
    [[2021, 3, 20], [1399, 12, 30]],
    [[2021, 3, 21], [1400, 1, 1]],
    [[2026, 2, 20], [1404, 12, 1]],
  ])('%j ↔ %j', (g, j) => {
    expect(gregorianToJalali(...g)).toEqual(j);
    expect(jalaliToGregorian(...j)).toEqual(g);
  });

  it('are exact inverses for every day of Gregorian 1700 to 2300', () => {
    const bad = [];
    let prev = null;
    const d = new Date(Date.UTC(1700, 0, 1));
    const end = Date.UTC(2300, 11, 31);
    for (; d.getTime() <= end; d.setTime(d.getTime() + DAY_MS)) {
      const g = [d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate()];
      const j = gregorianToJalali(...g);
      const back = jalaliToGregorian(...j);
      if (back[0] !== g[0] || back[1] !== g[1] || back[2] !== g[2]) bad.push([g, j, back]);
      // Consecutive days map to consecutive Jalali dates.
      if (prev) {
        const [py, pm, pd] = prev;
        const next =
          pd < jalaliMonthLength(py, pm) ? [py, pm, pd + 1] : pm < 12 ? [py, pm + 1, 1] : [py + 1, 1, 1];
        if (next.join('/') !== j.join('/')) bad.push([g, j, 'after', prev]);
      }
      prev = j;
      if (bad.length > 5) break;
    }
    expect(bad).toEqual([]);
  });

  it('give the month lengths of every Jalali year from 1000 to 1699', () => {
    const bad = [];
    for (let jy = 1000; jy <= 1699; jy++) {
      for (let jm = 1; jm <= 12; jm++) {
        const first = dayNumber(jalaliToGregorian(jy, jm, 1));
        const next = dayNumber(jm === 12 ? jalaliToGregorian(jy + 1, 1, 1) : jalaliToGregorian(jy, jm + 1, 1));
        const expected = jm <= 6 ? 31 : jm <= 11 ? 30 : isJalaliLeapYear(jy) ? 30 : 29;
        if (next - first !== expected || jalaliMonthLength(jy, jm) !== expected) bad.push([jy, jm, next - first]);
      }
    }
    expect(bad).toEqual([]);
  });
});

describe('isJalaliLeapYear', () => {
  it.each([
    [1399, true],
    [1403, true],
    [1408, true],
    [1420, true],
    [1400, false],
    [1404, false],
  ])('%i → %s', (y, leap) => expect(isJalaliLeapYear(y)).toBe(leap));
});

describe('today and the clock', () => {
  afterEach(() => vi.useRealTimers());

  it('todayJalali pads month and day and keeps Latin digits', () => {
    vi.useFakeTimers({ now: new Date(2025, 2, 21, 10, 0, 0) });
    expect(todayJalali()).toBe('1404/01/01');
  });

  it('clockText writes date and 24-hour time in Persian digits', () => {
    vi.useFakeTimers({ now: new Date(2025, 11, 13, 9, 5, 7) });
    expect(clockText()).toBe('۱۴۰۴/۰۹/۲۲  ۰۹:۰۵:۰۷');
    vi.setSystemTime(new Date(2025, 11, 13, 21, 0, 0));
    expect(clockText()).toBe('۱۴۰۴/۰۹/۲۲  ۲۱:۰۰:۰۰');
  });

  it('passes to the next Jalali date at local midnight', () => {
    vi.useFakeTimers({ now: new Date(2025, 2, 20, 23, 59, 59) });
    expect(clockText()).toBe('۱۴۰۳/۱۲/۳۰  ۲۳:۵۹:۵۹');
    vi.advanceTimersByTime(1000);
    expect(clockText()).toBe('۱۴۰۴/۰۱/۰۱  ۰۰:۰۰:۰۰');
  });
});

describe('tables', () => {
  it('has twelve month names and seven weekday initials, Saturday first', () => {
    expect(MONTH_NAMES).toHaveLength(12);
    expect(MONTH_NAMES[0]).toBe('فروردین');
    expect(MONTH_NAMES[11]).toBe('اسفند');
    expect(WEEKDAY_INITIALS).toEqual(['ش', 'ی', 'د', 'س', 'چ', 'پ', 'ج']);
  });
});
