// The invoice dialog's products: against a server that does not list them the lines are sent
// as specified; on one that does, a line picks its product from the chooser (or adds one), the
// payload names it, and a sale that would take a product below zero asks first.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openInvoiceForm } from '../../src/dialogs/invoice-dialog.js';
import { resetFeatures } from '../../src/core/features.js';
import { setStockRows } from '../../src/core/stock.js';
import { fakeApp, mountShell, settle, signedInOffering, type, $, $$ } from '../support/page.js';

const STOCK = [{ product_id: 7, name: 'سیمان', code: '6260000000012', unit: 'کیسه', on_hand: 10, average_cost: 1000, value: 10000 }];

function fill(name, qty, price) {
  const row = $('#lines-body tr');
  type(row.querySelector('.p'), name);
  type(row.querySelector('.q'), qty);
  type(row.querySelector('.pr'), price);
  type($('#i-no'), 'S-1');
}

beforeEach(() => {
  mountShell();
  resetFeatures();
});
afterEach(() => resetFeatures());

describe('invoice lines and products', () => {
  it('a server without products gets the lines as specified, and no chooser is drawn', async () => {
    const app = fakeApp();
    openInvoiceForm('buy');
    fill('سیمان', '2', '100');
    expect($('.pc-list')).toBeNull();
    $('#save').click();
    await settle();
    expect(Object.keys(app.CreateInvoice.mock.calls[0][0].lines[0]).sort()).toEqual(['line_total', 'product_name', 'quantity', 'unit_price']);
  });

  it('a product picked from the chooser is named by the line; a name no product holds names none', async () => {
    signedInOffering('products');
    const app = fakeApp({ GetStock: async () => ({ success: true, data: STOCK }) });
    openInvoiceForm('buy');
    await settle();
    const field = $('#lines-body .p');
    type(field, '6260');
    const items = $$('.pc-list li');
    expect(items.map((li) => li.textContent)).toEqual([expect.stringContaining('سیمان'), expect.stringContaining('افزودن')]);
    items[0].dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(field.value).toBe('سیمان');
    fill('سیمان', '2', '100');
    $('#save').click();
    await settle();
    expect(app.CreateInvoice.mock.calls[0][0].lines[0].product_id).toBe(7);

    openInvoiceForm('buy');
    fill('آجر', '1', '100');
    $('#save').click();
    await settle();
    expect(app.CreateInvoice.mock.calls[1][0].lines[0].product_id).toBeNull();
  });

  it('adds a product on the spot from the name typed', async () => {
    signedInOffering('products');
    const app = fakeApp({
      GetStock: async () => ({ success: true, data: STOCK }),
      CreateProduct: async (p) => ({ success: true, data: { id: 9, name: p.name, code: '', unit: p.unit } }),
    });
    openInvoiceForm('buy');
    await settle();
    type($('#lines-body .p'), 'آجر نسوز');
    $('.pc-list .pc-add').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(app.CreateProduct).toHaveBeenCalledWith({ name: 'آجر نسوز', code: '', unit: 'عدد' });
    expect($('#lines-body .p').dataset.productId).toBe('9');
  });

  it('a sale beyond the stock asks, naming what is on hand, and is stored only when told to', async () => {
    signedInOffering('products');
    const app = fakeApp({ GetStock: async () => ({ success: true, data: STOCK }) });
    setStockRows(STOCK);
    openInvoiceForm('sale');
    fill('سیمان', '12', '100');
    $('#save').click();
    await settle();
    expect($('#stock-ask').textContent).toContain('موجودی ۱۰');
    $('#stock-no').click();
    await settle();
    expect(app.CreateSale).not.toHaveBeenCalled();
    $('#save').click();
    await settle();
    $('#stock-yes').click();
    await settle();
    expect(app.CreateSale).toHaveBeenCalledTimes(1);
    expect(app.CreateSale.mock.calls[0][0].lines[0]).toMatchObject({ product_id: 7, quantity: 12 });
  });

  it('the printed sales invoice carries each named product\'s code and unit; a line naming none stays as it was', async () => {
    signedInOffering('products', 'vat');
    const app = fakeApp({
      GetStock: async () => ({ success: true, data: STOCK }),
      GetFirm: async () => ({ success: true, data: { name: 'فروشگاه', vat_rate: 10 } }),
      SaveInvoicePdf: async () => ({ success: true, opened: true, message: 'ok' }),
    });
    const sale = { id: 4, version: 1, date: '1404/01/05', invoice_no: '12', lines: [
      { product_name: 'سیمان', product_id: 7, quantity: 2, unit_price: 1000, line_total: 2000, discount: 0, vat_rate: 10, vat_amount: 200 },
      { product_name: 'حمل', quantity: 1, unit_price: 500, line_total: 500, discount: 0, vat_rate: 0, vat_amount: 0 },
    ] };
    openInvoiceForm('sale', sale);
    await settle();
    $('#save-pdf').click();
    await settle();
    const doc = new DOMParser().parseFromString(app.SaveInvoicePdf.mock.calls[0][0], 'text/html');
    const cells = [...doc.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent.trim()));
    expect(cells.map((c) => [c[1], c[2], c[4]])).toEqual([['۶۲۶۰۰۰۰۰۰۰۰۱۲', 'سیمان', 'کیسه'], ['—', 'حمل', '—']]);
  });
});
