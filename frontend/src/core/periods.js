// Jalali periods as pairs of date texts: a month, a season (three months), a year; and the
// name a pair carries when it is exactly one of them. Pure routines over the calendar.
import { toPersianDigits } from './digits.js';
import { MONTH_NAMES, jalaliDateText, jalaliMonthLength } from './jalali.js';

// Months 1-3, 4-6, 7-9 and 10-12.
export const SEASON_NAMES = ['بهار', 'تابستان', 'پاییز', 'زمستان'];

// Reads a date text YYYY/MM/DD into [year, month, day], or null when it is not one.
export function readDateText(text) {
  const m = /^(\d{4})\/(\d{2})\/(\d{2})$/.exec(typeof text === 'string' ? text : '');
  if (!m) return null;
  const [y, mo, d] = m.slice(1).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > jalaliMonthLength(y, mo)) return null;
  return [y, mo, d];
}

function monthsPeriod(jy, firstMonth, lastMonth) {
  return {
    from: jalaliDateText(jy, firstMonth, 1),
    to: jalaliDateText(jy, lastMonth, jalaliMonthLength(jy, lastMonth)),
  };
}

export const dayPeriod = (jy, jm, jd) => ({ from: jalaliDateText(jy, jm, jd), to: jalaliDateText(jy, jm, jd) });
export const monthPeriod = (jy, jm) => monthsPeriod(jy, jm, jm);
export const yearPeriod = (jy) => monthsPeriod(jy, 1, 12);

export function seasonPeriod(jy, jm) {
  const first = jm - ((jm - 1) % 3);
  return monthsPeriod(jy, first, first + 2);
}

const samePeriod = (a, b) => a.from === b.from && a.to === b.to;

// "مهر ۱۴۰۴", "پاییز ۱۴۰۴" or "سال ۱۴۰۴" when from and to span exactly that month, season or
// year; otherwise null.
export function periodName({ from, to }) {
  const start = readDateText(from);
  if (!start) return null;
  const [jy, jm] = start;
  const year = toPersianDigits(jy);
  const names = [
    [monthPeriod(jy, jm), `${MONTH_NAMES[jm - 1]} ${year}`],
    [seasonPeriod(jy, jm), `${SEASON_NAMES[Math.floor((jm - 1) / 3)]} ${year}`],
    [yearPeriod(jy), `سال ${year}`],
  ];
  return names.find(([period]) => samePeriod(period, { from, to }))?.[1] ?? null;
}
