import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { state } from '../../src/core/state.js';
import { openInvoiceForm } from '../../src/dialogs/invoice-dialog.js';
import { openReceiptForm } from '../../src/dialogs/receipt-dialog.js';
import { mountShell, fakeApp, settle, $, $$, clearToasts } from '../support/page.js';

// Moments as ISO text, and how this desk shows them.
const at = (h, m) => new Date(2025, 2, 21, h, m).toISOString();

const line = { id: 4, invoice_id: 7, product_name: 'پیچ', quantity: 1, unit_price: 1500, line_total: 1500, description: '' };
const invoice = (extra = {}) => ({
  id: 7, invoice_no: 'INV-7', order_no: '', date: '1404/01/05', description: '', total_amount: 1500, total_qty: 1,
  lines: [line], created_at: at(9, 5), updated_at: at(9, 5), version: 1, ...extra,
});
// The trail's texts, names isolated from the digits after them.
const trail = () => $$('#trail span').map((s) => s.textContent.replace(/\u2068(.*?)\u2069/g, '[$1]'));

beforeEach(() => {
  mountShell();
  state.page = 'invoice';
  clearToasts();
});
afterEach(() => {
  delete window.App;
});

describe('who made a record and who changed it last', () => {
  it.each([
    ['made and never changed', invoice({ created_by: 'zelmavi', updated_by: 'zelmavi' }), ['ثبت: [zelmavi]، ۱۴۰۴/۰۱/۰۱ ۰۹:۰۵']],
    ['changed by the other partner', invoice({ created_by: 'zelmavi', updated_by: 'darmik', updated_at: at(14, 40), version: 3 }),
      ['ثبت: [zelmavi]، ۱۴۰۴/۰۱/۰۱ ۰۹:۰۵', 'آخرین تغییر: [darmik]، ۱۴۰۴/۰۱/۰۱ ۱۴:۴۰']],
    ['changed by its maker in the second it was made', invoice({ created_by: 'zelmavi', updated_by: 'zelmavi', version: 2 }),
      ['ثبت: [zelmavi]، ۱۴۰۴/۰۱/۰۱ ۰۹:۰۵', 'آخرین تغییر: [zelmavi]، ۱۴۰۴/۰۱/۰۱ ۰۹:۰۵']],
    ['made before the server kept names', invoice({ created_by: '', updated_by: 'darmik', updated_at: at(10, 0) }),
      ['ثبت: —، ۱۴۰۴/۰۱/۰۱ ۰۹:۰۵', 'آخرین تغییر: [darmik]، ۱۴۰۴/۰۱/۰۱ ۱۰:۰۰']],
  ])('%s', (_, record, shown) => {
    openInvoiceForm('buy', record);
    expect(trail()).toEqual(shown);
    expect($('.modal-h + #trail #history-open').textContent).toBe('تاریخچه');
  });

  it('is not drawn for a record from a server that names nobody, nor for a new record', () => {
    const app = fakeApp();
    openInvoiceForm('buy', invoice());
    expect($('#trail')).toBeNull();
    expect($('.modal-h').nextElementSibling.className).toBe('modal-b');
    openReceiptForm({ id: 3, date: '1404/01/01', total_amount: 5, checks: [] });
    expect($('#trail')).toBeNull();
    openInvoiceForm('sale');
    expect($('#trail')).toBeNull();
    expect(app.GetHistory).toBeUndefined();
  });
});

describe('the history over the dialog', () => {
  const entries = [
    { version: 2, action: 'update', user: 'darmik', at: at(14, 40), before: invoice(), after: invoice({ description: 'فوری' }) },
    { version: 1, action: 'create', user: 'zelmavi', at: at(9, 5), before: null, after: invoice() },
  ];

  async function openHistoryOf(record, answer) {
    const app = fakeApp({ GetHistory: answer });
    openInvoiceForm('sale', record);
    $('#i-desc').value = 'typed, not saved';
    $('#history-open').click();
    await settle();
    return app;
  }

  it('lists each change newest first with who, when and what, and closing it shows the dialog as it was', async () => {
    const app = await openHistoryOf(invoice({ created_by: 'zelmavi', updated_by: 'darmik' }), async () => ({ success: true, data: entries }));
    expect(app.GetHistory).toHaveBeenCalledWith('sale', 7);
    expect($('#history .modal-h span').textContent).toBe('تاریخچهٔ تغییرات');
    const shown = $$('#history .h-entry').map((e) => [
      $$('.h-head > *', e).map((x) => x.textContent),
      $$('.h-changes li', e).map((x) => x.textContent),
    ]);
    expect(shown).toEqual([
      [['ویرایش', 'darmik', '۱۴۰۴/۰۱/۰۱ ۱۴:۴۰'], ['توضیحات: — ← «\u2068فوری\u2069»']],
      [['ثبت', 'zelmavi', '۱۴۰۴/۰۱/۰۱ ۰۹:۰۵'], []],
    ]);
    $('#history-close').click();
    expect($('#history')).toBeNull();
    expect($('#i-desc').value).toBe('typed, not saved');
  });

  it.each([
    ['an empty history', async () => ({ success: true, data: [] }), 'تغییری از این رکورد ثبت نشده است.'],
    ['a refusal', async () => ({ success: false, message: 'رکوردی با این شناسه پیدا نشد.' }), 'رکوردی با این شناسه پیدا نشد.'],
    ['a call that fails', async () => { throw new Error('down'); }, 'خطا در دریافت تاریخچه'],
  ])('says so for %s', async (_, answer, text) => {
    await openHistoryOf(invoice({ created_by: 'zelmavi', updated_by: 'zelmavi' }), answer);
    expect($('#history-body').textContent).toBe(text);
    expect($('#modals .modal.lg')).not.toBeNull();
  });
});
