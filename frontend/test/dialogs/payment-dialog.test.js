// The payment dialog against a fake host: a purchase chosen with what it still owes, cash and
// the firm's own cheques together, the sums, the refusals, and an edit.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { openPaymentForm, overOwed } from '../../src/dialogs/payment-dialog.js';
import { resetPurchaseBalances } from '../../src/core/purchase-balances.js';
import { resetFeatures } from '../../src/core/features.js';
import { mountShell, fakeApp, settle, signedInOffering, type, $, $$, lastToast, clearToasts } from '../support/page.js';

const TODAY = new Date(2025, 9, 20, 10, 0, 0); // 1404/07/28
const BALANCES = [
  { invoice_id: 7, invoice_no: 'P-7', date: '1404/07/01', description: '', total_amount: 150000000, payable: 150000000, cash: 0, cleared: 0, pending: 0, bounced: 0, remainder: 115500000 },
  { invoice_id: 8, invoice_no: 'P-8', date: '1404/06/01', description: 'پارچه', total_amount: 5000, payable: 5000, cash: 5000, cleared: 0, pending: 0, bounced: 0, remainder: 0 },
];

function start(answers = {}) {
  return fakeApp({ ListPurchaseBalances: async () => ({ success: true, data: BALANCES }), CreatePayment: async () => ({ success: true, data: { id: 3, version: 1 } }), ...answers });
}

async function choose(id) {
  $('#inv-pick').click();
  await settle();
  $(`#ptb button[data-id="${id}"]`).click();
  await settle();
}

const rows = () => $$('#chks tr');
const fill = (i, { no, amount, date, bank, sayad }) => {
  const q = (c) => rows()[i].querySelector(`.${c}`);
  if (no !== undefined) type(q('no'), no);
  if (amount !== undefined) type(q('am'), amount);
  if (date !== undefined) type(q('dt'), date);
  if (bank !== undefined) type(q('bk'), bank);
  if (sayad !== undefined) type(q('sy'), sayad);
};
const sums = () => ['sum-cash', 'chk-sum', 'sum-all', 'sum-amount'].map((id) => $(`#${id}`).textContent);

beforeEach(() => {
  vi.useFakeTimers({ now: TODAY, toFake: ['Date'] });
  mountShell();
  for (const o of $$('body > .overlay')) o.remove();
  resetFeatures();
  resetPurchaseBalances();
  signedInOffering('versions', 'history', 'cheques', 'payments');
  state.page = 'payments';
  clearToasts();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.App;
});

describe('a new payment', () => {
  it('takes what the purchase still owes as the amount and today as the date, the cash following the cheques', async () => {
    start();
    openPaymentForm();
    expect($('#p-date').value).toBe('1404/07/28');
    await choose(7);
    expect($$('#ptb tr').length).toBe(0); // the chooser is gone
    expect([$('#p-no').value, $('#p-payable').value, $('#p-owed').value, $('#p-amount').value]).toEqual(['P-7', '150,000,000', '115,500,000', '115,500,000']);
    expect($('#p-cash').value).toBe('115,500,000');
    $('#add-chk').click();
    fill(0, { no: '۱۱۱', amount: '40000000' });
    $('#add-chk').click();
    fill(1, { no: '222', amount: '35,500,000' });
    expect($('#p-cash').value).toBe('40,000,000');
    expect(sums()).toEqual(['۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰']);
    expect($('#p-note').textContent).toBe('');
  });

  it('sends cash and the cheques with their Sayad ids in Latin digits', async () => {
    const app = start();
    openPaymentForm();
    await choose(7);
    $('#add-chk').click();
    fill(0, { no: '111', amount: '40000000', date: '۱۴۰۴/۸/۱۵', bank: 'ملت', sayad: '۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۶' });
    $('#add-chk').click();
    fill(1, { no: '', amount: '5' }); // incomplete: left out, the cash takes up the rest again
    type($('#p-cash'), '75500000');
    type($('#p-desc'), ' قسط اول ');
    $('#save').click();
    await settle();
    expect(app.CreatePayment).toHaveBeenCalledTimes(1);
    const [payload] = app.CreatePayment.mock.calls[0];
    expect(payload).toMatchObject({
      invoice_id: 7, date: '1404/07/28', description: 'قسط اول', cash_amount: 75500000, non_cash_amount: 40000000, total_amount: 115500000,
      checks: [{ check_no: '111', amount: 40000000, check_date: '1404/08/15', bank: 'ملت', sayad_id: '1234567890123456' }],
    });
    expect(payload.request_id).toMatch(/^[0-9a-f]{32}$/);
    expect(lastToast()).toEqual(['پرداختی ثبت شد', 'success']);
  });

  it.each([
    ['no purchase', async () => {}, 'لطفاً یک فاکتور خرید انتخاب کنید'],
    ['more than the purchase owes', async () => {
      await choose(7);
      type($('#p-amount'), '115500001');
    }, overOwed(115500000)],
    ['nothing to pay', async () => {
      await choose(8);
    }, 'مبلغ پرداختی را بنویسید.'],
    ['a date not in the calendar', async () => {
      await choose(7);
      type($('#p-date'), '1404/07/31');
    }, 'تاریخ درست نیست؛ آن را به شکل ۱۴۰۴/۰۱/۰۵ بنویسید (روز و ماه باید در تقویم باشند).'],
    ['a Sayad id of 15 digits', async () => {
      await choose(7);
      $('#add-chk').click();
      fill(0, { no: '1', amount: '10', sayad: '123456789012345' });
    }, 'شناسهٔ صیادی چک باید ۱۶ رقم باشد.'],
    ['cash and cheques short of the amount', async () => {
      await choose(7);
      type($('#p-cash'), '100');
    }, 'جمع نقد و چک‌ها با مبلغ پرداختی برابر نیست.'],
  ])('is refused on the page with %s', async (_, arrange, message) => {
    const app = start();
    openPaymentForm();
    await arrange();
    $('#save').click();
    await settle();
    expect(lastToast()).toEqual([message, 'error']);
    expect(app.CreatePayment).not.toHaveBeenCalled();
    expect($('#modals .overlay')).not.toBeNull();
  });

  it('says on the spot when the amount runs over what is owed or the parts do not add up', async () => {
    start();
    openPaymentForm();
    await choose(7);
    type($('#p-amount'), '200000000');
    expect($('#p-note').textContent).toBe(overOwed(115500000));
    expect($('#p-sums').classList.contains('off')).toBe(true);
    type($('#p-amount'), '1000');
    type($('#p-cash'), '400');
    expect($('#p-note').textContent).toContain('جمع نقد و چک‌ها با مبلغ پرداختی برابر نیست.');
  });

  it("keeps the dialog and shows the server's refusal", async () => {
    const refusal = 'مبلغ پرداختی از ماندهٔ فاکتور خرید بیشتر است؛ ماندهٔ فاکتور ۱۰ ریال است.';
    start({ CreatePayment: async () => ({ success: false, message: refusal, data: { owed: 10 } }) });
    openPaymentForm();
    await choose(7);
    $('#save').click();
    await settle();
    expect(lastToast()).toEqual([refusal, 'error']);
    expect($('#p-amount').value).toBe('115,500,000');
  });

  it('goes by the keys: a new cheque takes the focus, and Enter on its last field starts the next one', async () => {
    start();
    openPaymentForm();
    $('#add-chk').click();
    expect(document.activeElement).toBe(rows()[0].querySelector('.no'));
    rows()[0].querySelector('.sy').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(rows().length).toBe(2);
    expect(document.activeElement).toBe(rows()[1].querySelector('.no'));
  });
});

describe('an edit', () => {
  const payment = {
    id: 3, version: 2, invoice_id: 7, invoice_no: 'P-7', date: '1404/07/20', description: 'قسط', total_amount: 75500000, cash_amount: 35500000,
    non_cash_amount: 40000000, invoice_remainder: 40000000, created_by: 'zelmavi', updated_by: 'zelmavi', created_at: '2025-10-12T08:00:00Z', updated_at: '2025-10-12T08:00:00Z',
    checks: [
      { id: 11, check_no: '111', amount: 30000000, check_date: '1404/08/15', bank: 'ملت', sayad_id: '1234567890123456', status: 'cleared' },
      { id: 12, check_no: '222', amount: 10000000, check_date: '1404/09/15', bank: 'ملت', sayad_id: '', status: 'issued' },
    ],
  };

  it('fills from the record, keeps a cheque the bank already paid as it stands, and allows what the purchase owed before it', async () => {
    const app = start({ UpdateRecord: async () => ({ success: true, data: { ...payment, version: 3 } }) });
    openPaymentForm(payment);
    expect($('.modal-h span').textContent).toBe('ویرایش پرداختی');
    expect($('#trail')).not.toBeNull();
    expect([$('#p-no').value, $('#p-owed').value, $('#p-date').value, $('#p-amount').value, $('#p-cash').value]).toEqual(['P-7', '115,500,000', '1404/07/20', '75,500,000', '35,500,000']);
    const [paid, open] = rows();
    expect(paid.querySelector('.rm')).toBeNull();
    expect(paid.querySelector('.st').textContent).toBe('پاس‌شده');
    expect([...paid.querySelectorAll('input')].every((i) => i.readOnly)).toBe(true);
    expect(open.querySelector('.rm')).not.toBeNull();
    type($('#p-amount'), '115500000');
    type($('#p-cash'), '75500000');
    $('#save').click();
    await settle();
    const [entity, sent] = app.UpdateRecord.mock.calls[0];
    expect(entity).toBe('payment');
    expect(sent).toMatchObject({ id: 3, version: 2, total_amount: 115500000, cash_amount: 75500000, non_cash_amount: 40000000 });
    expect(sent.checks.map((c) => c.check_no)).toEqual(['111', '222']);
  });
  it('keeps what was typed when the other desk changed the payment first, and merges its cheques in', async () => {
    const now = { ...payment, version: 3, description: 'از میز دیگر', checks: [payment.checks[0]] };
    const replies = [{ success: false, conflict: true, record: now }, { success: true, data: { ...now, version: 4 } }];
    const app = start({ UpdateRecord: async () => replies.shift() });
    openPaymentForm(payment);
    type($('#p-desc'), 'نوشتهٔ من');
    $('#save').click();
    await settle();
    expect($$('#conflict .diff tbody tr').map((tr) => tr.dataset.field)).toEqual(['checks', 'description']);
    $('#conflict tr[data-field="checks"] input[value="theirs"]').click();
    $('#conflict-merge').click();
    expect(rows().map((tr) => tr.querySelector('.no').value)).toEqual(['111']);
    expect(rows()[0].querySelector('.rm')).toBeNull(); // still the cheque the bank paid
    expect($('#p-desc').value).toBe('نوشتهٔ من');
    type($('#p-cash'), '45500000');
    $('#save').click();
    await settle();
    const sent = app.UpdateRecord.mock.calls[1][1];
    expect([sent.version, sent.description, sent.checks.map((c) => c.check_no), sent.non_cash_amount]).toEqual([3, 'نوشتهٔ من', ['111'], 30000000]);
  });
});
