// The firm's own cheques (direction "issued") as the cheque page reads them: their statuses,
// moves and labels in one table (the server enforces the same one), the due groups around a
// given today in the Jalali week and month, and what must be in the bank by today, by the
// week's end (Friday) and by the month's end to meet the cheques that may still be presented.
// Pure routines: today comes in as a date text.
import { AmountSum, toPersianDigits } from './digits.js';
import { jalaliDateText, jalaliMonthLength } from './jalali.js';
import { readDateText } from './periods.js';
import { dayNumber } from './cheques.js';

// Status code → its name, the word of the button that moves a cheque into it, and what it may
// become (nothing: the cheque's life has ended there).
//   issued ──► cleared | bounced | voided
//   bounced ─► cleared | voided
export const ISSUED_STATUSES = {
  issued: { label: 'صادرشده', verb: 'صدور', next: ['cleared', 'bounced', 'voided'] },
  cleared: { label: 'پاس‌شده', verb: 'پاس', next: [] },
  bounced: { label: 'برگشتی', verb: 'برگشت', next: ['cleared', 'voided'] },
  voided: { label: 'باطل‌شده', verb: 'ابطال', next: [] },
};

export const isIssuedCheque = (cheque) => cheque?.direction === 'issued';
export const issuedStatusOf = (cheque) => (Object.hasOwn(ISSUED_STATUSES, cheque?.status) ? cheque.status : 'issued');
export const issuedStatusLabel = (cheque) => ISSUED_STATUSES[issuedStatusOf(cheque)].label;
export const issuedNextStatuses = (cheque) => ISSUED_STATUSES[issuedStatusOf(cheque)].next;
// A cheque the bank may still be asked to pay: one that may yet become cleared.
export const stillToMeet = (cheque) => issuedNextStatuses(cheque).includes('cleared');

// The day numbers (core/cheques.js dayNumber) that close today's windows: today, the Jalali
// week's Friday, the Jalali month's last day; null when today is no date.
export function windowEnds(todayText) {
  const today = dayNumber(todayText);
  const d = readDateText(todayText);
  if (today === null || !d) return null;
  // 1970/01/01 (day 0) was a Thursday; 0 = Sunday … 5 = Friday, 6 = Saturday.
  const weekday = (((today + 4) % 7) + 7) % 7;
  const week = today + ((5 - weekday + 7) % 7);
  const month = dayNumber(jalaliDateText(d[0], d[1], jalaliMonthLength(d[0], d[1])));
  return { today, week, month };
}

// The quick filters, in the order the page shows them. `test(cheque, day, ends)`: `day` is the
// cheque's day number (null without a date). The due groups hold the cheques still issued;
// bounced ones are a group of their own, as are those whose life ended.
const due = (c) => issuedStatusOf(c) === 'issued';
export const ISSUED_GROUPS = [
  { key: 'overdue', label: 'سررسید گذشته', test: (c, day, e) => due(c) && day !== null && day < e.today },
  { key: 'today', label: 'امروز', test: (c, day, e) => due(c) && day === e.today },
  { key: 'week', label: 'تا پایان هفته', test: (c, day, e) => due(c) && day !== null && day > e.today && day <= e.week },
  { key: 'month', label: 'تا پایان ماه', test: (c, day, e) => due(c) && day !== null && day > e.week && day <= e.month },
  { key: 'later', label: 'بعدتر', test: (c, day, e) => due(c) && day !== null && day > Math.max(e.week, e.month) },
  { key: 'bounced', label: 'برگشتی', test: (c) => issuedStatusOf(c) === 'bounced' },
  { key: 'done', label: 'تمام‌شده', test: (c) => issuedNextStatuses(c).length === 0 },
  { key: 'all', label: 'همه', test: () => true },
];
const GROUP_BY_KEY = new Map(ISSUED_GROUPS.map((g) => [g.key, g]));

export function issuedGroupOf(key) {
  return GROUP_BY_KEY.get(key) ?? GROUP_BY_KEY.get('all');
}

// Each cheque's day number, made once per list (lists are replaced whole, never changed in place).
const dayCache = new WeakMap();
function daysOf(list) {
  let days = dayCache.get(list);
  if (!days) dayCache.set(list, (days = list.map((c) => dayNumber(c?.check_date))));
  return days;
}

// The cheques of one group, in the order given.
export function issuedIn(list, key, todayText) {
  const group = issuedGroupOf(key);
  const ends = windowEnds(todayText);
  if (group.key === 'all' || !ends) return list;
  const days = daysOf(list);
  return list.filter((c, i) => c && group.test(c, days[i], ends));
}

// Count and sum of every group, in one pass.
export function summarizeIssued(list, todayText) {
  const sums = new Map(ISSUED_GROUPS.map((g) => [g.key, { count: 0, sum: new AmountSum() }]));
  const ends = windowEnds(todayText);
  const days = daysOf(list);
  list.forEach((c, i) => {
    if (!c) return;
    for (const g of ISSUED_GROUPS) {
      if (g.key !== 'all' && (!ends || !g.test(c, days[i], ends))) continue;
      const s = sums.get(g.key);
      s.count++;
      s.sum.add(c.amount);
    }
  });
  return sums;
}

// What must be in the bank by the end of today, of this week and of this month to meet every
// cheque that may still be presented and falls due by then (those past due included).
export function bankNeeds(list, todayText) {
  const needs = { today: new AmountSum(), week: new AmountSum(), month: new AmountSum() };
  const ends = windowEnds(todayText);
  if (!ends) return needs;
  const days = daysOf(list);
  list.forEach((c, i) => {
    const day = days[i];
    if (!c || day === null || !stillToMeet(c)) return;
    for (const key of ['today', 'week', 'month']) if (day <= ends[key]) needs[key].add(c.amount);
  });
  return needs;
}

// "امروز", "۳ روز مانده", "۲ روز گذشته"; empty for a cheque whose life ended or without a date.
export function issuedDueText(cheque, todayText) {
  const day = dayNumber(cheque?.check_date);
  const today = dayNumber(todayText);
  if (day === null || today === null || issuedNextStatuses(cheque).length === 0) return '';
  const n = day - today;
  if (n === 0) return 'امروز';
  return n > 0 ? `${toPersianDigits(n)} روز مانده` : `${toPersianDigits(-n)} روز گذشته`;
}
