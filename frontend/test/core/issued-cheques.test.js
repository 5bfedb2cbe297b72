import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  ISSUED_GROUPS, ISSUED_STATUSES, bankNeeds, issuedDueText, issuedIn, issuedNextStatuses, issuedStatusLabel, summarizeIssued, windowEnds,
} from '../../src/core/issued-cheques.js';
import { dayNumber } from '../../src/core/cheques.js';

const cheque = (check_date, status = 'issued', amount = 1000) => ({ direction: 'issued', check_date, status, amount });
const groupsOf = (c, today) => {
  const list = [c];
  return ISSUED_GROUPS.filter((g) => g.key !== 'all' && issuedIn(list, g.key, today).length).map((g) => g.key);
};

describe('the Jalali week and month around today', () => {
  it.each([
    // today (its weekday), the week's Friday, the month's last day
    ['1404/07/12', '1404/07/18', '1404/07/30'], // a Saturday: the whole week ahead
    ['1404/07/18', '1404/07/18', '1404/07/30'], // a Friday: the week ends today
    ['1404/07/28', '1404/08/02', '1404/07/30'], // the week runs past the month's end
    ['1403/12/28', '1404/01/01', '1403/12/30'], // a Tuesday; 1403 is a leap year: Esfand has 30 days
    ['1404/12/29', '1404/12/29', '1404/12/29'], // a Friday, and 1404's last day: it is no leap year
  ])('today %s: week to %s, month to %s', (today, friday, monthEnd) => {
    expect(windowEnds(today)).toEqual({ today: dayNumber(today), week: dayNumber(friday), month: dayNumber(monthEnd) });
  });

  it('knows no window for a text that is no date', () => {
    expect(windowEnds('1404/12/30')).toBeNull();
    expect(bankNeeds([cheque('1404/01/01')], '').today.value).toBe(0);
  });
});

describe('statuses and due groups', () => {
  it('has the moves and labels both sides agreed on', () => {
    const table = Object.fromEntries(Object.entries(ISSUED_STATUSES).map(([k, s]) => [k, [s.label, s.next]]));
    expect(table).toEqual({
      issued: ['صادرشده', ['cleared', 'bounced', 'voided']],
      cleared: ['پاس‌شده', []],
      bounced: ['برگشتی', ['cleared', 'voided']],
      voided: ['باطل‌شده', []],
    });
    expect(issuedStatusLabel({ status: 'in_hand' })).toBe('صادرشده');
    expect(issuedNextStatuses({})).toEqual(['cleared', 'bounced', 'voided']);
  });

  // Today 1404/07/28 (a Monday): the week runs to 1404/08/02, past the month's end.
  it.each([
    ['1404/07/27', 'issued', ['overdue'], '۱ روز گذشته'],
    ['1404/07/28', 'issued', ['today'], 'امروز'],
    ['1404/07/30', 'issued', ['week'], '۲ روز مانده'],
    ['1404/08/02', 'issued', ['week'], '۴ روز مانده'],
    ['1404/08/03', 'issued', ['later'], '۵ روز مانده'],
    ['1404/07/20', 'bounced', ['bounced'], '۸ روز گذشته'],
    ['1404/07/20', 'cleared', ['done'], ''],
    ['1404/08/01', 'voided', ['done'], ''],
  ])('due %s, %s: %j', (date, status, groups, text) => {
    const c = cheque(date, status);
    expect(groupsOf(c, '1404/07/28')).toEqual(groups);
    expect(issuedDueText(c, '1404/07/28')).toBe(text);
  });

  it('puts a cheque between the week and the month in the month, and each cheque in one group only', () => {
    const today = '1404/07/12'; // a Saturday: the week to 07/18, the month to 07/30
    expect(groupsOf(cheque('1404/07/19'), today)).toEqual(['month']);
    expect(groupsOf(cheque('1404/07/30'), today)).toEqual(['month']);
    expect(groupsOf(cheque('1404/08/01'), today)).toEqual(['later']);
    expect(groupsOf(cheque('1404/07/18'), today)).toEqual(['week']);
  });
});

describe('what must be in the bank', () => {
  const today = '1404/07/12';
  const list = [
    cheque('1404/07/01', 'issued', 1), // past due, still to be met
    cheque('1404/07/12', 'issued', 2),
    cheque('1404/07/12', 'cleared', 4), // paid: needs nothing
    cheque('1404/07/15', 'bounced', 8), // may still be presented again
    cheque('1404/07/18', 'voided', 16),
    cheque('1404/07/25', 'issued', 32),
    cheque('1404/08/01', 'issued', 64), // next month
    null,
  ];

  it('sums the cheques that may still clear, due by today, by Friday and by the month end', () => {
    const needs = bankNeeds(list, today);
    expect([needs.today.value, needs.week.value, needs.month.value]).toEqual([3, 11, 43]);
  });

  it('counts and sums every group in one pass', () => {
    const sums = summarizeIssued(list, today);
    const figures = Object.fromEntries([...sums].map(([key, s]) => [key, [s.count, s.sum.value]]));
    expect(figures).toEqual({
      overdue: [1, 1], today: [1, 2], week: [0, 0], month: [1, 32], later: [1, 64], bounced: [1, 8], done: [2, 20], all: [7, 127],
    });
  });
});

// The server enforces its own table of the issued cheques' statuses (its issued_cheques.cpp,
// wherever in server/ it lives); the page offers the moves of its table, so the two must say
// the same.
describe("the server's table of issued statuses", () => {
  const serverDir = join(__dirname, '../../../server');
  const found = readdirSync(serverDir, { recursive: true }).filter((f) => /(^|\/)issued_cheques\.cpp$/.test(f));
  const source = found.length === 1 ? readFileSync(join(serverDir, found[0]), 'utf8') : '';
  // Each row: {"code", "label", {"next", ...}, Counts::...}
  const rows = [...source.matchAll(/\{"(\w+)",\s*"([^"]*)",\s*\{([^}]*)\},\s*Counts::/g)];
  const server = Object.fromEntries(
    rows.map(([, code, label, next]) => [code, { label, next: [...next.matchAll(/"(\w+)"/g)].map((m) => m[1]).sort() }]),
  );
  const page = Object.fromEntries(
    Object.entries(ISSUED_STATUSES).map(([code, s]) => [code, { label: s.label, next: [...s.next].sort() }]),
  );

  it('is found and read, and has the page\'s statuses, labels and moves', () => {
    expect(found).toHaveLength(1);
    expect(rows.length).toBeGreaterThan(1);
    expect(page).toEqual(server);
  });
});
