import { describe, expect, it } from 'vitest';
import { describeChanges, describeEntry } from '../../src/core/history-words.js';
import { jalaliTimeText } from '../../src/core/jalali.js';

// A typed text as the history quotes it, isolated from the Persian around it.
const q = (text) => `«\u2068${text}\u2069»`;
const d = (date) => `\u2068${date}\u2069`;

const line = (product_name, quantity, unit_price, extra = {}) => ({
  id: Math.random(), invoice_id: 1, product_name, quantity, unit_price, line_total: Math.round(quantity * unit_price), ...extra,
});
const invoice = (extra = {}) => ({
  id: 1, invoice_no: 'INV-7', order_no: '', date: '1404/01/05', description: '', total_qty: 1, total_amount: 1500,
  lines: [line('پیچ', 1, 1500)], version: 1, created_by: 'zelmavi', updated_by: 'zelmavi', ...extra,
});
const cheque = (check_no, amount, check_date) => ({ id: Math.random(), receipt_id: 3, check_no, amount, check_date });
const receipt = (extra = {}) => ({
  id: 3, sale_id: 5, invoice_no: '5', date: '1404/02/10', description: '', total_amount: 1000, cash_amount: 1000,
  non_cash_amount: 0, is_non_cash: false, share_zelmavi: 500, share_darmik: 500, checks: [], version: 2, ...extra,
});

describe('what changed, in words', () => {
  it.each([
    ['nothing but the version, who and when, and the lines\' ids', 'invoice', invoice(),
      invoice({ version: 2, updated_by: 'darmik', updated_at: 'x', lines: [line('پیچ', 1, 1500)] }), []],
    ['a field, old ← new, empty as the dash', 'invoice', invoice(), invoice({ description: 'تحویل فوری', date: '1404/01/06' }),
      [`تاریخ: ${d('۱۴۰۴/۰۱/۰۵')} ← ${d('۱۴۰۴/۰۱/۰۶')}`, `توضیحات: — ← ${q('تحویل فوری')}`]],
    ['a line\'s quantity, with the totals it moves', 'invoice', invoice(),
      invoice({ total_qty: 2, total_amount: 3000, lines: [line('پیچ', 2, 1500)] }),
      ['جمع تعداد: ۱ ← ۲', 'مبلغ کل: ۱,۵۰۰ ← ۳,۰۰۰', `ردیف ${q('پیچ')}: تعداد ۱ ← ۲، جمع ۱,۵۰۰ ← ۳,۰۰۰`]],
    ['lines added and removed; reordered lines are the same lines', 'sale',
      invoice({ lines: [line('A', 1, 10), line('B', 2, 20)] }),
      invoice({ lines: [line('C', 3, 5, { description: 'آبی' }), line('A', 1, 10)] }),
      [`ردیف ${q('B')}: نام ${q('B')} ← ${q('C')}، تعداد ۲ ← ۳، فی ۲۰ ← ۵، جمع ۴۰ ← ۱۵، توضیحات — ← ${q('آبی')}`]],
    ['more lines than before: the new ones added', 'invoice', invoice({ lines: [] }),
      invoice({ lines: [line('M8', 100, 25)] }), [`ردیف ${q('M8')} افزوده شد: تعداد ۱۰۰، فی ۲۵، جمع ۲,۵۰۰`]],
    ['fewer lines: the old ones removed', 'invoice', invoice({ lines: [line('پیچ', 1, 1500), line('X', 1, 2)] }),
      invoice(), [`ردیف ${q('X')} حذف شد: تعداد ۱، فی ۲، جمع ۲`]],
    ['a receipt paid by cheque instead of cash', 'receipt', receipt(),
      receipt({ is_non_cash: true, cash_amount: 0, non_cash_amount: 1000, checks: [cheque('111', 1000, '1404/03/01')] }),
      ['نوع دریافت: نقدی ← چک', 'نقدی: ۱,۰۰۰ ← ۰', 'غیرنقدی: ۰ ← ۱,۰۰۰',
        `چک ${q('111')} افزوده شد: مبلغ ۱,۰۰۰، تاریخ ${d('۱۴۰۴/۰۳/۰۱')}`]],
    ['a cheque\'s amount and date, another gone, the sales invoice let go', 'receipt',
      receipt({ checks: [cheque('111', 600, '1404/03/01'), cheque('222', 400, '1404/12/29')] }),
      receipt({ sale_id: null, checks: [cheque('111', 1000, '1404/04/01')] }),
      ['فاکتور فروش: شمارهٔ ۵ ← هیچ', `چک ${q('111')}: مبلغ ۶۰۰ ← ۱,۰۰۰، تاریخ ${d('۱۴۰۴/۰۳/۰۱')} ← ${d('۱۴۰۴/۰۴/۰۱')}`,
        `چک ${q('222')} حذف شد: مبلغ ۴۰۰، تاریخ ${d('۱۴۰۴/۱۲/۲۹')}`]],
    ['a cheque deposited at a bank, with a note', 'receipt',
      receipt({ checks: [{ ...cheque('111', 1000, '1404/03/01'), status: 'in_hand', bank: '', note: '' }] }),
      receipt({ checks: [{ ...cheque('111', 1000, '1404/03/01'), status: 'deposited', status_date: '1404/03/02', bank: 'ملت', note: 'شعبه مرکزی' }] }),
      [`چک ${q('111')}: بانک — ← ${q('ملت')}، وضعیت «نزد ما» ← «واگذار به بانک»، تاریخ وضعیت — ← ${d('۱۴۰۴/۰۳/۰۲')}، یادداشت — ← ${q('شعبه مرکزی')}`]],
    ['a cheque\'s Sayad id and drawer', 'receipt',
      receipt({ checks: [{ ...cheque('111', 1000, '1404/03/01'), sayad_id: '', drawer: '' }] }),
      receipt({ checks: [{ ...cheque('111', 1000, '1404/03/01'), sayad_id: '1234567890123456', drawer: 'پخش البرز' }] }),
      [`چک ${q('111')}: شناسهٔ صیادی — ← ${q('1234567890123456')}، صادرکننده — ← ${q('پخش البرز')}`]],
    ['the partners\' shares', 'receipt', receipt(), receipt({ total_amount: 1001, cash_amount: 1001, share_darmik: 501 }),
      ['مبلغ کل: ۱,۰۰۰ ← ۱,۰۰۱', 'نقدی: ۱,۰۰۰ ← ۱,۰۰۱', 'سهم دارمیک: ۵۰۰ ← ۵۰۱']],
  ])('%s', (_, entity, before, after, words) => {
    expect(describeChanges(entity, before, after)).toEqual(words);
  });

  it('reads a record that is not one as empty', () => {
    expect(describeChanges('invoice', null, { invoice_no: 'A', lines: 'x' })).toEqual([`شماره فاکتور: — ← ${q('A')}`]);
  });
});

describe('an entry', () => {
  const at = new Date(2025, 2, 21, 11, 30, 5).toISOString(); // this desk's 1404/01/01 11:30

  it.each([
    ['a create', { action: 'create', user: 'zelmavi', at, before: null, after: invoice() },
      { action: 'ثبت', user: 'zelmavi', when: '۱۴۰۴/۰۱/۰۱ ۱۱:۳۰', changes: [] }],
    ['an update that changed nothing', { action: 'update', user: 'darmik', at, before: invoice(), after: invoice({ version: 2 }) },
      { action: 'ویرایش', user: 'darmik', when: '۱۴۰۴/۰۱/۰۱ ۱۱:۳۰', changes: ['بدون تغییر در داده‌ها'] }],
    ['a delete, timed by the server\'s text when there is no moment', { action: 'delete', user: 'darmik', time: '1404/01/02 09:00:00', before: invoice(), after: null },
      { action: 'حذف', user: 'darmik', when: '۱۴۰۴/۰۱/۰۲ ۰۹:۰۰:۰۰', changes: [] }],
    ['a restore', { action: 'restore', user: '', at, before: null, after: invoice() },
      { action: 'بازگردانی', user: '—', when: '۱۴۰۴/۰۱/۰۱ ۱۱:۳۰', changes: [] }],
    ['a cheque\'s change', { action: 'update_cheque', user: 'darmik', at, before: invoice(), after: invoice() },
      { action: 'تغییر چک', user: 'darmik', when: '۱۴۰۴/۰۱/۰۱ ۱۱:۳۰', changes: ['بدون تغییر در داده‌ها'] }],
    ['a kind of change this page does not know', { action: 'status', user: 'zelmavi', at: 'soon', before: invoice(), after: invoice({ description: 'x' }) },
      { action: 'status', user: 'zelmavi', when: '—', changes: [`توضیحات: — ← ${q('x')}`] }],
  ])('%s', (_, entry, shown) => {
    expect(describeEntry('invoice', entry)).toEqual(shown);
  });

  it('times a moment in this desk\'s zone, and nothing else', () => {
    expect(jalaliTimeText(at)).toBe('1404/01/01 11:30');
    expect(['', '2025-03-21', '2025-03-21T08:00:00', 'now', null].map(jalaliTimeText)).toEqual(['', '', '', '', '']);
  });
});

describe('a payment', () => {
  it("reads its fields and its issued cheques' moves by their own labels", () => {
    const issued = (status) => ({ check_no: '111', amount: 1000, check_date: '1404/08/01', bank: 'ملت', sayad_id: '1234567890123456', status });
    const payment = (extra = {}) => ({ invoice_id: 7, invoice_no: 'P-7', date: '1404/07/20', total_amount: 1000, cash_amount: 0, non_cash_amount: 1000, checks: [issued('issued')], ...extra });
    expect(describeChanges('payment', payment(), payment({ checks: [issued('bounced')], description: 'برگشت' }))).toEqual([
      `توضیحات: — ← ${q('برگشت')}`, `چک ${q('111')}: وضعیت «صادرشده» ← «برگشتی»`,
    ]);
  });
});
