// The receipt dialog where the server's sign-in listed payments: the amount received now (what
// the invoice still owes by default, never more), cash and cheques together, the receipt's own
// date, the shares of the amount; the page's checks before sending and the server's refusal.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { state } from '../../src/core/state.js';
import { resetFeatures } from '../../src/core/features.js';
import { openReceiptForm } from '../../src/dialogs/receipt-dialog.js';
import { installDialogKeys, tabStops } from '../../src/widgets/dialog-keys.js';
import { todayJalali } from '../../src/core/jalali.js';
import { mountShell, fakeApp, settle, type, signedInOffering, $, $$, lastToast, clearToasts } from '../support/page.js';

installDialogKeys();

const SALE = { id: 7, invoice_no: 'S-7', date: '1404/02/01', description: '', total_amount: 120_000_000 };
const balance = (remainder, extra = {}) => ({
  sale_id: 7, invoice_no: 'S-7', date: '1404/02/01', description: '', total_amount: 120_000_000, payable: 120_000_000,
  cash: 0, cleared: 0, pending: 0, bounced: 0, remainder, ...extra,
});
const rows = () => $$('#chks tr');
const cell = (i, cls) => rows()[i].querySelector(`.${cls}`);
const key = (k, opts = {}, target = document.activeElement) => {
  const ev = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...opts });
  target.dispatchEvent(ev);
  return ev;
};

// A host whose list_sale_balances answers the remainders given, one call after another.
function host(remainders, answers = {}) {
  const left = [...remainders];
  return fakeApp({
    GetReport: async () => ({ success: true, data: { invoices: [], receipts: [], sales: [SALE] } }),
    ListSaleBalances: async () => ({ success: true, data: [balance(left.length > 1 ? left.shift() : left[0])] }),
    ...answers,
  });
}

async function chooseSale() {
  $('#inv-pick').click();
  await settle();
  $('#ptb button[data-id="7"]').click();
  await settle();
}

function typeCheque(i, { no, amount, date, bank = '', sayad = '', drawer = '' }) {
  type(cell(i, 'no'), no);
  type(cell(i, 'am'), amount);
  cell(i, 'dt').value = date;
  type(cell(i, 'bk'), bank);
  type(cell(i, 'sy'), sayad);
  type(cell(i, 'dr'), drawer);
}

beforeEach(() => {
  mountShell();
  for (const o of $$('body > .overlay')) o.remove();
  state.page = 'receipt';
  state.sale = [];
  state.rec = [];
  clearToasts();
  resetFeatures();
  signedInOffering('versions', 'cheques', 'balances', 'payments');
});
afterEach(() => {
  delete window.App;
  resetFeatures();
});

describe('a receipt as money comes', () => {
  it('takes what the invoice owes as the amount, and sends cash and two cheques as typed', async () => {
    const app = host([115_500_000]);
    openReceiptForm();
    expect($('#r-day').value).toBe(todayJalali());
    expect(rows()).toHaveLength(1);
    await chooseSale();
    expect(app.ListSaleBalances).toHaveBeenCalledTimes(1);
    expect([$('#r-no').value, $('#r-total').value, $('#r-owed').value, $('#r-amount').value]).toEqual(['S-7', '120,000,000', '115,500,000', '115,500,000']);
    expect([$('#sh1').textContent, $('#sh2').textContent]).toEqual(['۵۷,۷۵۰,۰۰۰', '۵۷,۷۵۰,۰۰۰']);
    $('#r-day').value = '1404/02/10';
    type($('#r-cash'), '40000000');
    typeCheque(0, { no: 'A-1', amount: '40000000', date: '1404/03/01', bank: 'ملت', sayad: '۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۶', drawer: 'پخش البرز' });
    expect($('#gap').textContent).toBe('۳۵,۵۰۰,۰۰۰');
    expect($('#gap').classList.contains('off')).toBe(true);
    // Enter on the drawer starts the next cheque, on its number.
    cell(0, 'dr').focus();
    expect(key('Enter').defaultPrevented).toBe(true);
    expect(rows()).toHaveLength(2);
    expect(document.activeElement).toBe(cell(1, 'no'));
    typeCheque(1, { no: 'A-2', amount: '35,500,000', date: '14040401' });
    expect([$('#cash-sum').textContent, $('#chk-sum').textContent, $('#got-sum').textContent, $('#gap').textContent]).toEqual([
      '۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰', '۰',
    ]);
    expect($('#gap').classList.contains('off')).toBe(false);
    $('#r-desc').focus();
    key('s', { ctrlKey: true });
    await settle();
    expect(app.CreateReceipt).toHaveBeenCalledTimes(1);
    expect(app.CreateReceipt.mock.calls[0][0]).toEqual({
      sale_id: 7,
      date: '1404/02/10',
      description: '',
      cash_amount: 40_000_000,
      non_cash_amount: 75_500_000,
      total_amount: 115_500_000,
      is_non_cash: true,
      checks: [
        { check_no: 'A-1', amount: 40_000_000, check_date: '1404/03/01', bank: 'ملت', sayad_id: '1234567890123456', drawer: 'پخش البرز' },
        { check_no: 'A-2', amount: 35_500_000, check_date: '1404/04/01', bank: '', sayad_id: '', drawer: '' },
      ],
      invoice_no: 'S-7',
      request_id: expect.any(String),
    });
    expect(lastToast()).toEqual(['دریافتی ثبت شد', 'success']);
  });

  it('Tab walks the fields a user types, in reading order, past the invoice\'s own figures', async () => {
    host([1_000_000]);
    openReceiptForm();
    await settle();
    expect(document.activeElement.id).toBe('inv-pick');
    const stop = (el) => el.id || [...el.classList].find((c) => ['no', 'am', 'dt', 'bk', 'sy', 'dr', 'rm'].includes(c));
    expect(tabStops($('#modals .overlay')).map(stop)).toEqual(['inv-pick', 'r-day', 'r-amount', 'r-cash', 'add-chk', 'no', 'am', 'dt', 'bk', 'sy', 'dr', 'rm', 'r-desc', 'save', 'c']);
  });

  it('a cash receipt of part of what is owed leaves the empty cheque row out', async () => {
    const app = host([1_000_000]);
    openReceiptForm();
    await chooseSale();
    type($('#r-amount'), '300000');
    type($('#r-cash'), '300,000');
    await settle();
    expect([$('#sh1').textContent, $('#sh2').textContent]).toEqual(['۱۵۰,۰۰۰', '۱۵۰,۰۰۰']);
    $('#save').click();
    await settle();
    expect(app.CreateReceipt.mock.calls[0][0]).toMatchObject({ total_amount: 300_000, cash_amount: 300_000, non_cash_amount: 0, is_non_cash: false, checks: [] });
  });

  // Each case: what is typed past choosing the invoice (owing 1,000,000), and what the page says.
  it.each([
    ['more than the invoice owes', { amount: '1000001', cash: '1000001' }, 'مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ۱٬۰۰۰٬۰۰۰ ریال است.', 'r-amount'],
    ['no amount', { amount: '', cash: '' }, 'مبلغ دریافتی را بنویسید.', 'r-amount'],
    ['cash and cheques short of the amount', { amount: '1000000', cash: '400000', cheque: { no: 'B', amount: '500000', date: '1404/05/01' } },
      'جمع نقد و چک‌ها (۹۰۰٬۰۰۰ ریال) با مبلغ دریافتی (۱٬۰۰۰٬۰۰۰ ریال) برابر نیست.', 'r-cash'],
    ['a cheque without its number', { amount: '1000000', cash: '500000', cheque: { no: '', amount: '500000', date: '1404/05/01' } },
      'چک ردیف ۱: شماره و مبلغ چک را بنویسید.', 'no'],
    ['a Sayad id of fifteen digits', { amount: '1000000', cash: '500000', cheque: { no: 'B', amount: '500000', date: '1404/05/01', sayad: '۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵' } },
      'شناسهٔ صیادی چک باید ۱۶ رقم باشد.', 'sy'],
    ['a cheque of an impossible date', { amount: '1000000', cash: '500000', cheque: { no: 'B', amount: '500000', date: '1404/12/30' } },
      'تاریخ درست نیست؛ آن را به شکل ۱۴۰۴/۰۱/۰۵ بنویسید (روز و ماه باید در تقویم باشند).', 'dt'],
  ])('refuses %s before sending, on the field to mend', async (_, typed, message, focus) => {
    const app = host([1_000_000]);
    openReceiptForm();
    await chooseSale();
    type($('#r-amount'), typed.amount);
    type($('#r-cash'), typed.cash);
    if (typed.cheque) typeCheque(0, typed.cheque);
    $('#save').click();
    await settle();
    expect(lastToast()).toEqual([message, 'error']);
    const focused = document.activeElement;
    expect(focused.id === focus || focused.classList.contains(focus)).toBe(true);
    expect(app.CreateReceipt).not.toHaveBeenCalled();
  });

  it('says before sending that the amount is past what is owed, and again without it when mended', async () => {
    host([1_000_000]);
    openReceiptForm();
    await chooseSale();
    expect($('#r-over').classList.contains('hidden')).toBe(true);
    type($('#r-amount'), '2000000');
    expect($('#r-over').textContent).toBe('مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ۱٬۰۰۰٬۰۰۰ ریال است.');
    expect($('#r-over').classList.contains('hidden')).toBe(false);
    expect($('#r-amount').classList.contains('bad')).toBe(true);
    type($('#r-amount'), '1000000');
    expect($('#r-over').classList.contains('hidden')).toBe(true);
  });

  it('shows the server\'s refusal, keeps the dialog and asks again what the invoice owes', async () => {
    const refusal = { success: false, message: 'مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ۴۰۰٬۰۰۰ ریال است.' };
    const app = host([1_000_000, 400_000], { CreateReceipt: async () => refusal });
    openReceiptForm();
    await chooseSale();
    type($('#r-cash'), '1000000');
    $('#save').click();
    await settle();
    expect(lastToast()).toEqual([refusal.message, 'error']);
    expect(app.ListSaleBalances).toHaveBeenCalledTimes(2);
    // The amount was never typed: it follows what the invoice owes now, and the cash no longer
    // adds up to it.
    expect([$('#r-owed').value, $('#r-amount').value, $('#gap').textContent]).toEqual(['400,000', '400,000', '-۶۰۰,۰۰۰']);
    type($('#r-amount'), '500000');
    expect($('#r-over').classList.contains('hidden')).toBe(false);
  });

  it('an invoice the balances cannot find is judged by the server alone', async () => {
    const app = fakeApp({
      GetReport: async () => ({ success: true, data: { sales: [SALE] } }),
      ListSaleBalances: async () => { throw new Error('down'); },
    });
    openReceiptForm();
    await chooseSale();
    expect([$('#r-owed').value, $('#r-amount').value]).toEqual(['', '']);
    type($('#r-amount'), '5000');
    type($('#r-cash'), '5000');
    $('#save').click();
    await settle();
    expect(app.CreateReceipt.mock.calls[0][0]).toMatchObject({ sale_id: 7, total_amount: 5000 });
  });
});

describe('editing a receipt as money comes', () => {
  const stored = {
    id: 70, sale_id: 7, invoice_no: 'S-7', sale_remainder: 0, date: '1404/02/10', description: 'd', version: 4,
    total_amount: 100, cash_amount: 40, non_cash_amount: 60, is_non_cash: true,
    checks: [
      { id: 1, check_no: 'A', amount: 50, check_date: '1404/03/01', bank: 'ملی', sayad_id: '1234567890123456', drawer: 'x', status: 'in_hand' },
      { id: 2, check_no: 'B', amount: 10, check_date: '1404/03/02', bank: '', status: 'bounced' },
    ],
  };

  it('fills its own date, amounts and cheques, may take what it counted again, and sends an update', async () => {
    // Nothing else owed: the receipt itself counts its cash and its cheque still in hand (90).
    const app = host([0]);
    openReceiptForm(stored);
    expect($('.modal-h span').textContent).toBe('ویرایش دریافتی');
    expect([$('#r-no').value, $('#r-day').value, $('#r-amount').value, $('#r-cash').value, $('#r-owed').value]).toEqual(['S-7', '1404/02/10', '100', '40', '90']);
    expect(rows().map((r) => ['no', 'am', 'dt', 'bk', 'sy', 'dr'].map((c) => r.querySelector(`.${c}`).value))).toEqual([
      ['A', '50', '1404/03/01', 'ملی', '1234567890123456', 'x'],
      ['B', '10', '1404/03/02', '', '', ''],
    ]);
    await settle();
    expect($('#r-over').textContent).toBe('مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ۹۰ ریال است.');
    cell(1, 'rm').click();
    type($('#r-amount'), '90');
    type($('#r-cash'), '40');
    $('#save').click();
    await settle();
    expect(app.UpdateRecord.mock.calls[0]).toEqual([
      'receipt',
      {
        sale_id: 7, date: '1404/02/10', description: 'd', cash_amount: 40, non_cash_amount: 50, total_amount: 90, is_non_cash: true,
        checks: [{ check_no: 'A', amount: 50, check_date: '1404/03/01', bank: 'ملی', sayad_id: '1234567890123456', drawer: 'x' }],
        invoice_no: 'S-7', version: 4, id: 70,
      },
    ]);
  });

  it('closes at once when nothing was typed, though the server\'s figures came after it opened', async () => {
    host([500]);
    openReceiptForm(stored);
    await settle();
    expect($('#r-total').value).toBe('120,000,000');
    $('#c').click();
    expect($('#modals .overlay')).toBeNull();
  });

  it('on a stale save offers the differing fields and takes the other desk\'s amount', async () => {
    const now = { ...stored, total_amount: 90, cash_amount: 30, version: 5 };
    const replies = [{ success: false, conflict: true, record: now }, { success: true, data: { ...now, version: 6 } }];
    const app = host([100], { UpdateRecord: async () => replies.shift() });
    openReceiptForm(stored);
    await settle();
    type($('#r-desc'), 'mine');
    $('#save').click();
    await settle();
    expect($$('#conflict .diff tbody tr').map((tr) => tr.dataset.field)).toEqual(['total_amount', 'cash_amount', 'description']);
    $('#conflict tr[data-field="total_amount"] input[value="theirs"]').click();
    $('#conflict-merge').click();
    expect($('#r-amount').value).toBe('90');
    type($('#r-cash'), '30');
    $('#save').click();
    await settle();
    expect(app.UpdateRecord.mock.calls[1][1]).toMatchObject({ version: 5, total_amount: 90, cash_amount: 30, description: 'mine' });
  });
});
