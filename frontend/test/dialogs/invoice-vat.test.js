import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { openInvoiceForm } from '../../src/dialogs/invoice-dialog.js';
import { learnFeatures, resetFeatures } from '../../src/core/features.js';
import { mountShell, fakeApp, settle, deferred, type, $, $$, clearToasts, lastToast } from '../support/page.js';

const rows = () => $$('#lines-body tr');
const field = (row, cls) => rows()[row].querySelector(`.${cls}`);

beforeEach(() => {
  mountShell();
  state.page = 'sales';
  clearToasts();
});
afterEach(() => {
  delete window.App;
  resetFeatures();
});

describe('the invoice dialog on a server that keeps VAT', () => {
  it('takes each line\'s discount and rate (the firm\'s for a new line), shows the VAT and payable, and sends them with the settlement', async () => {
    learnFeatures({ success: true, data: { features: ['vat'] } });
    const app = fakeApp({ GetFirm: async () => ({ success: true, data: { vat_rate: 9 } }) });
    openInvoiceForm('sale');
    await settle();
    $('#i-date').value = '1404/01/05';
    $('#i-no').value = '7';
    $('#i-settle').value = 'credit';
    const lines = [['A', '1', '1005', '', '10'], ['B', '2', '500', '100', ''], ['نان', '1', '200000', '', '0']];
    lines.forEach(([name, qty, price, discount, rate], i) => {
      while (rows().length <= i) $('#add-row').click();
      type(field(i, 'p'), name);
      type(field(i, 'q'), qty);
      type(field(i, 'pr'), price);
      if (discount) type(field(i, 'dc'), discount);
      if (rate) type(field(i, 'vr'), rate);
    });
    expect(field(1, 'vr').value).toBe('9'); // the firm's
    expect(rows().map((_, i) => field(i, 'vt').value)).toEqual(['101', '81', '0']);
    expect($('#i-vat').textContent).toBe('۱۸۲');
    expect($('#i-pay').textContent).toBe('۲۰۲,۰۸۷'); // 202,005 − 100 + 182
    $('#save').click();
    await settle();
    const sent = app.CreateSale.mock.calls[0][0];
    expect(sent.settlement).toBe('credit');
    expect(sent.lines.map((l) => [l.discount, l.vat_rate, l.vat_amount])).toEqual([[0, 10, 101], [100, 9, 81], [0, 0, 0]]);
  });

  it('is exactly the specified dialog without vat', () => {
    fakeApp();
    openInvoiceForm('sale');
    expect($('#i-settle')).toBeNull();
    expect(field(0, 'vr')).toBeNull();
    expect($$('.lines-tbl th').length).toBe(5);
  });

  it('saves a saved sales invoice as a PDF through the host, one save at a time, and says where it lies', async () => {
    learnFeatures({ success: true, data: { features: ['vat'] } });
    const reply = deferred();
    const app = fakeApp({
      GetFirm: async () => ({ success: true, data: { name: 'فروشگاه', vat_rate: 10 } }),
      SaveInvoicePdf: () => reply.promise,
    });
    const sale = { id: 4, version: 1, date: '1404/01/05', invoice_no: '۱۲', customer: 'رضا', settlement: 'cash',
      lines: [{ product_name: 'A', quantity: 1, unit_price: 1000000, line_total: 1000000, discount: 0, vat_rate: 0, vat_amount: 0 }] };
    openInvoiceForm('sale', sale);
    await settle();
    $('#save-pdf').click();
    await settle();
    expect($('#save-pdf').disabled).toBe(true);
    const [doc, number, paper] = app.SaveInvoicePdf.mock.calls[0];
    expect(doc).toContain('صورتحساب فروش کالا و خدمات');
    expect(doc).toContain('یک میلیون ریال');
    expect([number, paper]).toEqual(['۱۲', 'A4']);
    reply.resolve({ success: true, opened: true, path: '/home/u/Documents/sales-invoice-12.pdf',
      message: 'فایل PDF صورتحساب ذخیره و باز شد: /home/u/Documents/sales-invoice-12.pdf' });
    await settle();
    expect($('#save-pdf').disabled).toBe(false);
    expect(lastToast()).toEqual(['فایل PDF صورتحساب ذخیره و باز شد: /home/u/Documents/sales-invoice-12.pdf', 'success']);
  });

  it('a stale save: the other desk\'s lines, taken whole or merged, keep their discount, rate and product', async () => {
    learnFeatures({ success: true, data: { features: ['vat', 'versions', 'products'] } });
    const line = { product_name: 'A', product_id: 7, quantity: 2, unit_price: 1000, line_total: 2000, discount: 0, vat_rate: 10, vat_amount: 200 };
    const stored = { id: 5, version: 2, date: '1404/01/05', invoice_no: 'S-5', settlement: 'cash', lines: [line] };
    const now = { ...stored, version: 3, lines: [{ ...line, discount: 500, vat_rate: 0, vat_amount: 0 }] };
    const replies = [{ success: false, conflict: true, record: now }, { success: true, data: now }];
    const app = fakeApp({
      GetFirm: async () => ({ success: true, data: { vat_rate: 10 } }),
      UpdateRecord: async () => replies.shift(),
    });
    openInvoiceForm('sale', stored);
    await settle();
    $('#i-no').value = 'S-5-mine';
    $('#save').click();
    await settle();
    // Only the discount and the rate differ in the lines, and the view shows it.
    const linesRow = $('#conflict tr[data-field="lines"]');
    expect([...linesRow.cells].map((c) => c.textContent.trim())).toEqual(['محصولات', 'A × ۲ × ۱,۰۰۰ (۱۰٪)', 'A × ۲ × ۱,۰۰۰ − ۵۰۰ (۰٪)']);
    linesRow.querySelector('input[value="theirs"]').click();
    $('#conflict-merge').click();
    expect([field(0, 'dc').value, field(0, 'vr').value, field(0, 'vt').value, $('#i-no').value]).toEqual(['500', '0', '0', 'S-5-mine']);
    $('#save').click();
    await settle();
    const sent = app.UpdateRecord.mock.calls[1][1];
    expect(sent).toMatchObject({ version: 3, invoice_no: 'S-5-mine' });
    expect(sent.lines).toEqual([{ product_name: 'A', product_id: 7, quantity: 2, unit_price: 1000, line_total: 2000, discount: 500, vat_rate: 0, vat_amount: 0 }]);
  });

  it('draws no PDF button without vat', () => {
    fakeApp();
    openInvoiceForm('sale', { id: 4, version: 1, date: '1404/01/05', customer: 'x', lines: [] });
    expect($('#save-pdf')).toBeNull();
  });
});
