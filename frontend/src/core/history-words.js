// A record's history in words: what each entry did, who did it and when, and for a change
// each field's old and new value, and the lines or cheques added, removed or changed.
// Amounts read as formatAmount writes them and every figure in Persian digits; texts the user
// typed stay as typed.
import { formatAmount, toPersianDigits } from './digits.js';
import { jalaliTimeText } from './jalali.js';
import { SHARE_LABELS, DASH } from './texts.js';
import { STATUSES } from './cheques.js';
import { ISSUED_STATUSES } from './issued-cheques.js';
import { KIND_LABELS, partyName } from './parties.js';
import { isolatedText as isolate } from './bidi.js';

// What an entry's action reads as; an action this page does not know reads as itself.
const ACTIONS = {
  create: 'ثبت',
  update: 'ویرایش',
  delete: 'حذف',
  restore: 'بازگردانی',
  update_cheque: 'تغییر چک',
};

// Values are isolated (core/bidi.js), so a Latin or numeric value, or a control typed into a
// note, does not reorder the Persian around it.
const blank = (v) => v === null || v === undefined || v === '';

// How a value of each kind reads.
const SHOW = {
  text: (v) => (blank(v) ? DASH : `«${isolate(String(v))}»`),
  amount: (v) => (blank(v) ? DASH : formatAmount(v)),
  number: (v) => (blank(v) ? DASH : toPersianDigits(String(v))),
  date: (v) => (blank(v) ? DASH : isolate(toPersianDigits(String(v)))),
  payment: (v) => (v ? 'چک' : 'نقدی'),
  sale: (v) => (blank(v) ? 'هیچ' : `شمارهٔ ${toPersianDigits(String(v))}`),
  status: (v) => (blank(v) ? DASH : `«${Object.hasOwn(STATUSES, v) ? STATUSES[v].label : isolate(String(v))}»`),
  kind: (v) => (blank(v) ? DASH : `«${Object.hasOwn(KIND_LABELS, v) ? KIND_LABELS[v] : isolate(String(v))}»`),
  party: (v) => (blank(v) ? 'هیچ' : `«${isolate(partyName(v) || `#${toPersianDigits(String(v))}`)}»`),
  issuedStatus: (v) => (blank(v) ? DASH : `«${Object.hasOwn(ISSUED_STATUSES, v) ? ISSUED_STATUSES[v].label : isolate(String(v))}»`),
};

// The fields of each kind of record that an entry compares: key, label, kind of value.
const INVOICE_FIELDS = [
  ['invoice_no', 'شماره فاکتور', 'text'],
  ['order_no', 'شماره سفارش', 'text'],
  ['date', 'تاریخ', 'date'],
  ['description', 'توضیحات', 'text'],
  ['total_qty', 'جمع تعداد', 'number'],
  ['total_amount', 'مبلغ کل', 'amount'],
];
const FIELDS = {
  invoice: [...INVOICE_FIELDS, ['party_id', 'طرف حساب', 'party']],
  sale: [...INVOICE_FIELDS, ['party_id', 'طرف حساب', 'party']],
  party: [
    ['name', 'نام', 'text'],
    ['kind', 'نوع', 'kind'],
    ['phone', 'تلفن', 'text'],
    ['address', 'نشانی', 'text'],
    ['postal_code', 'کد پستی', 'text'],
    ['national_id', 'کد ملی / شناسهٔ ملی', 'text'],
    ['economic_code', 'کد اقتصادی', 'text'],
    ['note', 'یادداشت', 'text'],
  ],
  receipt: [
    ['sale_id', 'فاکتور فروش', 'sale'],
    ['invoice_no', 'شماره فاکتور', 'text'],
    ['date', 'تاریخ', 'date'],
    ['is_non_cash', 'نوع دریافت', 'payment'],
    ['total_amount', 'مبلغ کل', 'amount'],
    ['cash_amount', 'نقدی', 'amount'],
    ['non_cash_amount', 'غیرنقدی', 'amount'],
    ['share_zelmavi', SHARE_LABELS[0], 'amount'],
    ['share_darmik', SHARE_LABELS[1], 'amount'],
    ['description', 'توضیحات', 'text'],
  ],
  product: [
    ['name', 'نام کالا', 'text'],
    ['code', 'شناسهٔ کالا', 'text'],
    ['unit', 'واحد', 'text'],
  ],
  payment: [
    ['invoice_id', 'فاکتور خرید', 'sale'],
    ['invoice_no', 'شماره فاکتور', 'text'],
    ['date', 'تاریخ', 'date'],
    ['total_amount', 'مبلغ کل', 'amount'],
    ['cash_amount', 'نقدی', 'amount'],
    ['non_cash_amount', 'چک', 'amount'],
    ['description', 'توضیحات', 'text'],
  ],
};

// A record's lines or cheques: where they are, what one is called, the fields compared.
const LINES = {
  key: 'lines',
  noun: 'ردیف',
  name: 'product_name',
  fields: [
    ['product_name', 'نام', 'text'],
    ['quantity', 'تعداد', 'number'],
    ['unit_price', 'فی', 'amount'],
    ['line_total', 'جمع', 'amount'],
    ['description', 'توضیحات', 'text'],
  ],
  product: [
    ['name', 'نام کالا', 'text'],
    ['code', 'شناسهٔ کالا', 'text'],
    ['unit', 'واحد', 'text'],
  ],
};
const CHILDREN = {
  payment: {
    key: 'checks',
    noun: 'چک',
    name: 'check_no',
    fields: [
      ['check_no', 'شماره', 'text'],
      ['amount', 'مبلغ', 'amount'],
      ['check_date', 'تاریخ', 'date'],
      ['bank', 'بانک', 'text'],
      ['sayad_id', 'شناسهٔ صیادی', 'text'],
      ['status', 'وضعیت', 'issuedStatus'],
      ['note', 'یادداشت', 'text'],
    ],
  },
  invoice: LINES,
  sale: LINES,
  receipt: {
    key: 'checks',
    noun: 'چک',
    name: 'check_no',
    fields: [
      ['check_no', 'شماره', 'text'],
      ['amount', 'مبلغ', 'amount'],
      ['check_date', 'تاریخ', 'date'],
      ['bank', 'بانک', 'text'],
      // Only where the server keeps payments; a cheque without them has neither.
      ['sayad_id', 'شناسهٔ صیادی', 'text'],
      ['drawer', 'صادرکننده', 'text'],
      ['status', 'وضعیت', 'status'],
      ['status_date', 'تاریخ وضعیت', 'date'],
      ['endorsed_to', 'گیرنده', 'text'],
      ['note', 'یادداشت', 'text'],
    ],
  },
};

const same = (a, b) => (blank(a) && blank(b)) || a === b;

// "label: old ← new" (the arrow points from the old value to the new one, right to left); in a
// line's or cheque's own sentence, "label old ← new".
function fieldChanges(fields, before, after, colon = ':') {
  return fields
    .filter(([key]) => !same(before[key], after[key]))
    .map(([key, label, kind]) => `${label}${colon} ${SHOW[kind](before[key])} ← ${SHOW[kind](after[key])}`);
}

const objects = (list) => (Array.isArray(list) ? list.filter((x) => x && typeof x === 'object') : []);

// Lines alike in every compared field are the same line; of the rest, lines of one name are one
// line changed, and what remains is paired in order; the unpaired were added or removed.
function pairChildren(child, before, after) {
  const identity = (x) => JSON.stringify(child.fields.map(([key]) => (blank(x[key]) ? '' : x[key])));
  const left = [...before];
  const pairs = [];
  const unpaired = [];
  for (const a of after) {
    const i = left.findIndex((b) => identity(b) === identity(a));
    if (i >= 0) left.splice(i, 1);
    else unpaired.push(a);
  }
  const added = [];
  for (const a of unpaired) {
    const i = left.findIndex((b) => same(b[child.name], a[child.name]));
    if (i >= 0) pairs.push([left.splice(i, 1)[0], a]);
    else added.push(a);
  }
  while (added.length && left.length) pairs.push([left.shift(), added.shift()]);
  return { pairs, added, removed: left };
}

function childrenChanges(child, before, after) {
  const title = (x) => `${child.noun} ${SHOW.text(x[child.name])}`;
  const summary = (x) => child.fields.slice(1).filter(([key]) => !blank(x[key])).map(([key, label, kind]) => `${label} ${SHOW[kind](x[key])}`).join('، ');
  const { pairs, added, removed } = pairChildren(child, objects(before[child.key]), objects(after[child.key]));
  return [
    ...pairs.map(([b, a]) => `${title(b)}: ${fieldChanges(child.fields, b, a, '').join('، ')}`),
    ...added.map((a) => `${title(a)} افزوده شد: ${summary(a)}`),
    ...removed.map((b) => `${title(b)} حذف شد: ${summary(b)}`),
  ];
}

// What changed from `before` to `after` (two records of the entity), one sentence each.
export function describeChanges(entity, before, after) {
  const b = before && typeof before === 'object' ? before : {};
  const a = after && typeof after === 'object' ? after : {};
  const child = CHILDREN[entity];
  return [...fieldChanges(FIELDS[entity] || [], b, a), ...(child ? childrenChanges(child, b, a) : [])];
}

// One entry as the history view shows it: the action's name, who and when, and its changes.
export function describeEntry(entity, entry) {
  const e = entry && typeof entry === 'object' ? entry : {};
  const when = jalaliTimeText(e.at) || (typeof e.time === 'string' ? e.time : '');
  const action = ACTIONS[e.action] || String(e.action ?? '');
  let changes = [];
  if (e.before && e.after) {
    changes = describeChanges(entity, e.before, e.after);
    if (!changes.length) changes = ['بدون تغییر در داده‌ها'];
  }
  return {
    action,
    user: blank(e.user) ? DASH : String(e.user),
    when: when ? toPersianDigits(when) : DASH,
    changes,
  };
}
