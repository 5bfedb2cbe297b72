// Where the server's sign-in listed payments, the receipt list and the report name each
// receipt's sales invoice by the number the server's row gives now, beside what it still owes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { state } from '../../src/core/state.js';
import { renderShell, openPage } from '../../src/shell.js';
import { resetFeatures } from '../../src/core/features.js';
import { reportPageBody, wireReportPage } from '../../src/pages/report.js';
import { setHtml } from '../../src/core/html.js';
import { fakeApp, settle, signedInOffering, mountShell, type, $, $$, tableCells } from '../support/page.js';

const RECEIPTS = [
  { id: 1, date: '1404/02/10', sale_id: 7, invoice_no: 'S-7b', sale_remainder: 35_500_000, total_amount: 80_000_000, cash_amount: 40_000_000, non_cash_amount: 40_000_000, share_zelmavi: 40_000_000, share_darmik: 40_000_000 },
  { id: 2, date: '1404/02/11', sale_id: 8, invoice_no: 'S-8', sale_remainder: 0, total_amount: 5000, cash_amount: 5000, non_cash_amount: 0, share_zelmavi: 2500, share_darmik: 2500 },
];

beforeEach(() => {
  resetFeatures();
  state.rec = [];
  state.filter = '';
  state._rep = undefined;
});
afterEach(() => {
  delete window.App;
  resetFeatures();
});

describe('the receipt list', () => {
  async function openReceipts(...features) {
    document.body.innerHTML = '<div id="app"></div>';
    fakeApp({ ListReceipts: async () => ({ success: true, data: RECEIPTS }) });
    signedInOffering(...features);
    state.page = 'home';
    renderShell();
    openPage('receipt');
    await settle();
  }

  it('shows each receipt\'s sales invoice and what it still owes, and finds it by that number', async () => {
    await openReceipts('versions', 'payments');
    expect($$('.tbl thead th').map((th) => th.textContent)).toEqual(['تاریخ', 'فاکتور فروش', 'ماندهٔ فاکتور', 'مبلغ کل', 'نقدی', 'غیرنقدی', 'سهم زلماوی', 'سهم دارمیک', 'عملیات']);
    expect(tableCells()[0].slice(0, 4)).toEqual(['1404/02/10', 'S-7b', '۳۵,۵۰۰,۰۰۰', '۸۰,۰۰۰,۰۰۰']);
    type($('#live-filter'), 's-8');
    expect(tableCells().map((r) => r[1])).toEqual(['S-8']);
    $$('.tbl thead th')[2].click(); // by what the invoice owes
    type($('#live-filter'), '');
    expect(tableCells().map((r) => r[1])).toEqual(['S-8', 'S-7b']);
  });

  it('in windows, sorts by what the server sorts: not by the invoice or what it owes', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    const app = fakeApp({ ListReceipts: async () => ({ success: true, data: { total: 2, rows: RECEIPTS } }) });
    signedInOffering('versions', 'payments', 'windows');
    state.page = 'home';
    renderShell();
    openPage('receipt');
    await settle();
    expect(tableCells().map((r) => r[1])).toEqual(['S-7b', 'S-8']);
    expect($$('.tbl thead th').map((th) => th.classList.contains('sortable'))).toEqual([true, false, false, true, true, true, true, true, false]);
    $$('.tbl thead th')[3].click();
    await settle();
    expect(app.ListReceipts.mock.calls.at(-1)[0].window.sort).toEqual({ column: 'total_amount', direction: 'asc' });
  });

  it('is the list as before where the server does not keep payments', async () => {
    await openReceipts('versions', 'cheques');
    expect($$('.tbl thead th').map((th) => th.textContent)).toEqual(['تاریخ', 'مبلغ کل', 'نقدی', 'غیرنقدی', 'سهم زلماوی', 'سهم دارمیک', 'عملیات']);
    expect(tableCells()[0]).toHaveLength(7);
  });
});

describe('the report', () => {
  it.each([
    [['payments'], ['S-7b — ماندهٔ فاکتور ۳۵,۵۰۰,۰۰۰ ریال', 'S-8 — ماندهٔ فاکتور ۰ ریال']],
    [['cheques'], ['S-7b', 'S-8']],
  ])('names a receipt\'s invoice and what it owes where the sign-in listed %j', async (features, lines) => {
    signedInOffering(...features);
    fakeApp({ GetReport: async () => ({ success: true, data: { invoices: [], receipts: RECEIPTS, sales: [] } }) });
    state.page = 'report';
    mountShell();
    setHtml($('#main'), reportPageBody());
    await wireReportPage();
    expect(tableCells().map((r) => r[2])).toEqual(lines);
  });
});
