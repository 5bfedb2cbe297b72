// Money out on the page against a fake host: the payments page and its way in, what each
// purchase still owes on the purchase list, and the firm's own cheques on the cheque page;
// none of it against a server whose sign-in does not list payments.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { renderShell, openPage } from '../../src/shell.js';
import { resetFeatures } from '../../src/core/features.js';
import { resetChequeBook, chequeList, issuedChequeList } from '../../src/core/cheque-book.js';
import { resetPurchaseBalances } from '../../src/core/purchase-balances.js';
import { resetLedger } from '../../src/core/ledger.js';
import { startChequeEntry } from '../../src/pages/cheque-entry.js';
import { startPaymentsEntry } from '../../src/pages/payments-entry.js';
import { exportRows } from '../../src/pages/cheques.js';
import { fakeApp, settle, signedInOffering, $, $$, tableCells, type, clearToasts, lastToast } from '../support/page.js';
import { windowAnswer } from '../support/windows.js';

const TODAY = new Date(2025, 9, 20, 10, 0, 0); // 1404/07/28, a Monday
const ALL = ['versions', 'history', 'cheques', 'balances', 'payments'];

const payment = (id, extra = {}) => ({
  id, date: '1404/07/20', invoice_id: 7, invoice_no: 'P-7', total_amount: 75500000, cash_amount: 35500000, non_cash_amount: 40000000,
  description: '', checks: [], invoice_remainder: 40000000, version: 1, created_by: 'zelmavi', updated_by: 'zelmavi', ...extra,
});
const issued = (id, check_date, status = 'issued', amount = 1000, extra = {}) => ({
  id, direction: 'issued', payment_id: 3, invoice_id: 7, invoice_no: 'P-7', check_no: `I${id}`, amount, check_date, bank: 'ملت',
  sayad_id: `12345678901234${String(id).padStart(2, '0')}`, status, note: '', version: 1, ...extra,
});
const received = (id, check_date, status = 'in_hand', amount = 1) => ({
  id, direction: 'received', receipt_id: 20 + id, sale_id: 5, invoice_no: `S-${id}`, sale_invoice_no: `S-${id}`, check_no: `R${id}`, amount, check_date, bank: '', status, version: 1,
});
const CHEQUES = [
  received(1, '1404/07/28'),
  issued(2, '1404/07/20', 'issued', 100), // past due
  issued(3, '1404/07/28', 'issued', 200), // today
  issued(4, '1404/08/01', 'issued', 400), // this week (to 08/02), next month
  issued(5, '1404/07/30', 'bounced', 800),
  issued(6, '1404/07/01', 'cleared', 1600),
];
const BALANCES = [
  { invoice_id: 7, invoice_no: 'P-7', remainder: 40000000, total_amount: 150000000, payable: 150000000 },
  { invoice_id: 9, invoice_no: 'P-9', remainder: 0, total_amount: 10, payable: 10 },
];

function start(features, answers = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  const app = fakeApp({
    ListInvoices: async () => ({ success: true, data: [{ id: 7, invoice_no: 'P-7', date: '1404/07/01', order_no: '', total_amount: 150000000 }, { id: 8, invoice_no: 'P-8', date: '1404/07/02', total_amount: 5 }] }),
    ListPayments: async () => ({ success: true, data: [payment(3), payment(4, { total_amount: 10, cash_amount: 10, non_cash_amount: 0, invoice_no: 'P-7b' })] }),
    ListPurchaseBalances: async () => ({ success: true, data: BALANCES }),
    ListCheques: async () => ({ success: true, data: CHEQUES }),
    ListDeleted: async () => ({ success: true, data: [{ record: payment(5, { total_amount: 99 }), user: 'darmik', at: '2025-10-12T08:00:00Z' }] }),
    RestoreRecord: async () => ({ success: true, data: payment(5) }),
    UpdateCheque: async (change) => ({ success: true, data: { ...CHEQUES.find((c) => c.id === change.id), status: change.status, version: 2 } }),
    ...answers,
  });
  if (features) signedInOffering(...features);
  state.page = 'home';
  renderShell();
  startChequeEntry(openPage);
  startPaymentsEntry(openPage);
  return app;
}

beforeEach(() => {
  vi.useFakeTimers({ now: TODAY, toFake: ['Date'] });
  resetFeatures();
  resetChequeBook();
  resetPurchaseBalances();
  resetLedger();
  localStorage.clear();
  state.filter = '';
  state.inv = [];
  state.pay = [];
  state.chequeView = 'cheques';
  state.chequeGroup = 'all';
  state.issuedGroup = 'all';
  clearToasts();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.App;
});

describe('without payments in the sign-in', () => {
  it('shows no way to payments, no remainder on the purchase list and no tab of issued cheques', async () => {
    const app = start(['versions', 'history', 'cheques', 'balances']);
    expect($('#btn-payments')).toBeNull();
    openPage('invoice');
    await settle();
    expect($$('#main thead th').map((th) => th.textContent)).toEqual(['شماره فاکتور', 'تاریخ', 'شماره سفارش', 'مبلغ کل (ریال)', 'عملیات']);
    expect(tableCells()[0]).toHaveLength(5);
    expect(app.ListPurchaseBalances).not.toHaveBeenCalled();
    state.chequeView = 'issued'; // left from a run against another server
    openPage('cheques');
    await settle();
    expect($$('#main .tabs [data-view]').map((t) => t.dataset.view)).toEqual(['cheques', 'balances']);
    expect($('#bank-needs')).toBeNull();
  });
});

describe('the payments page', () => {
  it('is reached from the header and lists each payment with its purchase\'s current number and remainder', async () => {
    const app = start(ALL);
    $('#btn-payments').click();
    await settle();
    expect(state.page).toBe('payments');
    expect($('#btn-payments')).toBeNull();
    expect($('#btn-new').textContent.trim()).toBe('ثبت پرداختی');
    expect($$('#main thead th').map((th) => th.textContent)).toEqual(['تاریخ', 'فاکتور خرید', 'مبلغ کل', 'نقدی', 'چک', 'ماندهٔ فاکتور', 'عملیات']);
    expect(tableCells()[0].slice(0, 6)).toEqual(['1404/07/20', 'P-7', '۷۵,۵۰۰,۰۰۰', '۳۵,۵۰۰,۰۰۰', '۴۰,۰۰۰,۰۰۰', '۴۰,۰۰۰,۰۰۰']);
    type($('#live-filter'), 'p-7b');
    expect(tableCells().map((r) => r[1])).toEqual(['P-7b']);
    $('#btn-new').click();
    expect($('#modals .modal-h span').textContent).toBe('ثبت پرداختی');
    expect(app.ListPayments).toHaveBeenCalled();
  });

  it('opens a row fresh from the server, deletes with its version, and brings a deleted one back', async () => {
    const app = start(ALL, { GetRecord: async (entity, id) => ({ success: true, data: payment(id, { description: 'تازه' }) }) });
    openPage('payments');
    await settle();
    $('#tb [data-act="edit"][data-id="3"]').click();
    await settle();
    expect(app.GetRecord).toHaveBeenCalledWith('payment', 3);
    expect($('#p-desc').value).toBe('تازه');
    $('#tb [data-act="del"][data-id="3"]').click();
    $('#yes').click();
    await settle();
    expect(app.DeleteRecord).toHaveBeenCalledWith('payment', 3, 1);
    $('#deleted-open').click();
    await settle();
    expect(app.ListDeleted).toHaveBeenCalledWith('payment');
    expect(tableCells($('#deleted-rows'))[0].slice(0, 3)).toEqual(['1404/07/20', 'P-7', '۹۹']);
    $('#deleted-rows [data-restore="0"]').click();
    await settle();
    expect(app.RestoreRecord).toHaveBeenCalledWith('payment', 5);
    expect(lastToast()).toEqual(['بازگردانده شد', 'success']);
  });
});

describe('the purchase list', () => {
  it('shows what each purchase still owes, sortable, and a dash where the server named none', async () => {
    start(ALL);
    openPage('invoice');
    await settle();
    expect($$('#main thead th').map((th) => th.textContent)).toEqual(['شماره فاکتور', 'تاریخ', 'شماره سفارش', 'مبلغ کل (ریال)', 'مانده (ریال)', 'عملیات']);
    expect(tableCells().map((r) => [r[0], r[4]])).toEqual([['P-7', '۴۰,۰۰۰,۰۰۰'], ['P-8', '—']]);
    $$('#main thead th')[4].click();
    await settle();
    expect(tableCells().map((r) => r[0])).toEqual(['P-8', 'P-7']);
  });
});

describe('on a server that lists windows too', () => {
  it('asks for the purchases by windows and draws what each owes once known, not sortable there; the payments come whole', async () => {
    const purchases = [{ id: 7, invoice_no: 'P-7', date: '1404/07/01', order_no: '', total_amount: 150000000 }];
    const app = start([...ALL, 'windows'], { ListInvoices: async ({ window }) => windowAnswer(purchases, window) });
    openPage('invoice');
    await settle();
    expect(app.ListInvoices.mock.calls[0][0].window).toBeDefined();
    expect(tableCells().map((r) => [r[0], r[4]])).toEqual([['P-7', '۴۰,۰۰۰,۰۰۰']]);
    expect($$('#main thead th').map((th) => th.classList.contains('sortable'))).toEqual([true, true, true, true, false, false]);
    openPage('payments');
    await settle();
    expect(app.ListPayments).toHaveBeenCalledWith({});
    expect(tableCells().map((r) => r[1])).toEqual(['P-7', 'P-7b']);
  });
});

describe("the firm's own cheques", () => {
  async function openIssued(app) {
    openPage('cheques');
    await settle();
    $('#main .tabs [data-view="issued"]').click();
    await settle();
    return app;
  }

  it('are a tab of their own, apart from the received cheques', async () => {
    start(ALL);
    openPage('cheques');
    await settle();
    expect(chequeList().map((c) => c.id)).toEqual([1]);
    expect(issuedChequeList().map((c) => c.id)).toEqual([2, 3, 4, 5, 6]);
    expect(tableCells().map((r) => r[2])).toEqual(['R1']);
    expect($$('#main .tabs [data-view]').map((t) => t.textContent)).toEqual(['چک‌ها', 'چک‌های پرداختی', 'مانده فاکتورهای فروش']);
  });

  it('say at the top what must be in the bank today, this week and this month, and group by due date', async () => {
    await openIssued(start(ALL));
    // Today: the past-due 100 and today's 200; by Friday 08/02: the bounced 800 and 08/01's 400
    // too; by the month's end (07/30): not 08/01's.
    expect($$('#bank-needs .need').map((n) => n.textContent)).toEqual([
      'امروز ۳۰۰ ریال', 'تا پایان هفته ۱,۵۰۰ ریال', 'تا پایان ماه ۱,۱۰۰ ریال',
    ].map((t) => t.replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d])));
    const band = Object.fromEntries($$('#chq-groups [data-group]').map((t) => [t.dataset.group, t.querySelector('small').textContent]));
    expect(band).toMatchObject({ overdue: '۱ چک', today: '۱ چک', week: '۱ چک', month: '۰ چک', bounced: '۱ چک', done: '۱ چک', all: '۵ چک' });
    $('#chq-groups [data-group="bounced"]').click();
    expect(tableCells().map((r) => [r[2], r[4], r[6]])).toEqual([['I5', '1234567890123405', 'برگشتی']]);
    expect(exportRows()[0]).toMatchObject({ type: 'برگشتی', amount: 800 });
  });

  it('move by their own table, sent with the direction issued', async () => {
    // A server that keeps the move.
    let stored = CHEQUES;
    const app = await openIssued(start(ALL, {
      ListCheques: async () => ({ success: true, data: stored }),
      UpdateCheque: async (change) => {
        stored = stored.map((c) => (c.id === change.id ? { ...c, status: change.status, version: 2 } : c));
        return { success: true, data: stored.find((c) => c.id === change.id) };
      },
    }));
    const row = () => $$('#tb tr').find((tr) => tr.textContent.includes('I3'));
    expect([...row().querySelectorAll('.mv')].map((b) => b.dataset.act)).toEqual(['cleared', 'bounced', 'voided']);
    row().querySelector('[data-act="cleared"]').click();
    expect($('#modals .chq-move').textContent).toContain('پاس‌شده');
    $('#save').click();
    await settle();
    expect(app.UpdateCheque).toHaveBeenCalledWith({ id: 3, version: 1, direction: 'issued', bank: 'ملت', note: '', status: 'cleared' });
    expect(row().querySelector('.st').textContent).toBe('پاس‌شده');
    expect(row().querySelectorAll('.mv')).toHaveLength(0);
    expect($('#bank-needs .need').textContent).toBe('امروز ۱۰۰ ریال'.replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]));
  });
});
