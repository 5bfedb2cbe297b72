// Cheques as the cheque page reads them: each status's Persian name, where a status may go
// (the server enforces the same table and refuses anything else), the due-date groups around
// a given today, the days until a cheque falls due, and what each group sums to. Pure
// routines: today comes in as a date text.
import { AmountSum, toPersianDigits, wholeRials } from './digits.js';
import { jalaliToGregorian } from './jalali.js';
import { readDateText } from './periods.js';

// Status code → its name, the word of the button that moves a cheque into it, and what it may
// become (nothing: the cheque's life has ended there).
export const STATUSES = {
  in_hand: { label: 'نزد ما', verb: 'بازگشت نزد ما', next: ['deposited', 'endorsed', 'returned'] },
  deposited: { label: 'واگذار به بانک', verb: 'واگذاری', next: ['cleared', 'bounced', 'in_hand'] },
  bounced: { label: 'برگشت خورد', verb: 'برگشت', next: ['deposited', 'in_hand', 'returned'] },
  cleared: { label: 'وصول شد', verb: 'وصول', next: [] },
  endorsed: { label: 'خرج شد', verb: 'خرج', next: [] },
  returned: { label: 'عودت به مشتری', verb: 'عودت', next: [] },
};

export const statusOf = (cheque) => (Object.hasOwn(STATUSES, cheque?.status) ? cheque.status : 'in_hand');
export const statusLabel = (cheque) => STATUSES[statusOf(cheque)].label;
export const nextStatuses = (cheque) => STATUSES[statusOf(cheque)].next;
export const isDone = (cheque) => nextStatuses(cheque).length === 0;
export const inHand = (cheque) => statusOf(cheque) === 'in_hand';

// Days since a fixed origin for a date text, or null when it is not a date: two of them
// subtract to the days between.
export function dayNumber(text) {
  const d = readDateText(text);
  if (!d) return null;
  const [gy, gm, gd] = jalaliToGregorian(...d);
  return Math.round(Date.UTC(gy, gm - 1, gd) / 86400000);
}

export const WEEK_DAYS = 7;

// The quick filters, in the order the page shows them. `test(cheque, due)`: `due` is the days
// from today to the cheque's date (negative when past), or null for a cheque without a date.
export const GROUPS = [
  { key: 'overdue', label: 'سررسید گذشته', test: (c, due) => inHand(c) && due !== null && due < 0 },
  { key: 'today', label: 'امروز', test: (c, due) => !isDone(c) && due === 0 },
  { key: 'week', label: '۷ روز آینده', test: (c, due) => !isDone(c) && due !== null && due > 0 && due <= WEEK_DAYS },
  { key: 'later', label: 'بعدتر', test: (c, due) => !isDone(c) && due !== null && due > WEEK_DAYS },
  { key: 'done', label: 'تمام‌شده', test: (c) => isDone(c) },
  { key: 'all', label: 'همه', test: () => true },
];

// Where the server keeps payments, a bounced cheque is money that did not come: a group of its
// own, out of the due groups and of «همه», so their sums are what may still come in.
const bounced = (c) => statusOf(c) === 'bounced';
const unlessBounced = (g) => ({ ...g, test: (c, due) => !bounced(c) && g.test(c, due) });
export const GROUPS_BOUNCED_APART = [
  ...GROUPS.slice(0, 4).map(unlessBounced),
  { key: 'bounced', label: 'برگشتی', test: (c) => bounced(c) },
  GROUPS[4],
  unlessBounced(GROUPS[5]),
];

const byKey = (groups) => new Map(groups.map((g) => [g.key, g]));
const GROUP_KEYS = new Map([[GROUPS, byKey(GROUPS)], [GROUPS_BOUNCED_APART, byKey(GROUPS_BOUNCED_APART)]]);

// `groups`, here and below: GROUPS or GROUPS_BOUNCED_APART.
export function groupOf(key, groups = GROUPS) {
  const table = GROUP_KEYS.get(groups) ?? byKey(groups);
  return table.get(key) ?? table.get('all');
}

// `today` in the routines below is dayNumber of today's date text.
export function daysUntil(cheque, today) {
  const day = dayNumber(cheque?.check_date);
  return day === null || today === null ? null : day - today;
}

// "امروز", "۳ روز مانده", "۲ روز گذشته"; empty for a cheque that is done or has no date.
export function dueText(cheque, today) {
  const due = daysUntil(cheque, today);
  if (due === null || isDone(cheque)) return '';
  if (due === 0) return 'امروز';
  return due > 0 ? `${toPersianDigits(due)} روز مانده` : `${toPersianDigits(-due)} روز گذشته`;
}

// Each cheque's day number (null when it has no date), made once per list: lists are replaced
// whole, never changed in place, and reading 50,000 date texts on every keystroke would cost
// more than the rest of a redraw.
const dayCache = new WeakMap();
function daysOf(list) {
  let days = dayCache.get(list);
  if (!days) {
    days = list.map((c) => dayNumber(c?.check_date));
    dayCache.set(list, days);
  }
  return days;
}
const dueAt = (days, i, today) => (days[i] === null || today === null ? null : days[i] - today);

// The cheques of one group, in the order given.
export function chequesIn(list, key, today, groups = GROUPS) {
  const group = groupOf(key, groups);
  if (group.key === 'all' && groups === GROUPS) return list;
  const days = daysOf(list);
  return list.filter((c, i) => c && group.test(c, dueAt(days, i, today)));
}

// Count and sum of every group, in one pass.
export function summarize(list, today, groups = GROUPS) {
  const sums = new Map(groups.map((g) => [g.key, { count: 0, sum: new AmountSum() }]));
  const days = daysOf(list);
  list.forEach((c, i) => {
    if (!c) return;
    const due = dueAt(days, i, today);
    for (const g of groups) {
      if (!g.test(c, due)) continue;
      const s = sums.get(g.key);
      s.count++;
      s.sum.add(c.amount);
    }
  });
  return sums;
}

// What the home screen reminds of: cheques still in hand that fall due today or are past due.
export function dueInHand(list, today) {
  const out = { count: 0, sum: new AmountSum() };
  const days = daysOf(list);
  list.forEach((c, i) => {
    if (!c || !inHand(c)) return;
    const due = dueAt(days, i, today);
    if (due === null || due > 0) return;
    out.count++;
    out.sum.add(c.amount);
  });
  return out;
}

// Money counted as received: cheques cleared, or spent on someone (endorsed). Money still on its
// way: cheques in hand or at the bank. Bounced and returned cheques are neither.
const SETTLED = new Set(['cleared', 'endorsed']);
const PENDING = new Set(['in_hand', 'deposited']);

// Each receipt's cheques settled and pending, by receipt id.
export function chequeTotalsByReceipt(list) {
  const totals = new Map();
  for (const c of list) {
    if (!c) continue;
    const status = statusOf(c);
    const side = SETTLED.has(status) ? 'settled' : PENDING.has(status) ? 'pending' : null;
    if (!side) continue;
    let t = totals.get(c.receipt_id);
    if (!t) totals.set(c.receipt_id, (t = { settled: 0, pending: 0 }));
    t[side] += wholeRials(c.amount);
  }
  return totals;
}
