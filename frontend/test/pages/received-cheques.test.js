// The received cheques where the server's sign-in listed payments: Sayad ids and drawers in the
// rows, each sales invoice by its number now with what it owes, bounced cheques apart from the
// due groups and «همه», and a deposit before the due date asked first. Today is 1403/12/30.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { renderShell, openPage } from '../../src/shell.js';
import { resetChequeBook } from '../../src/core/cheque-book.js';
import { resetFeatures } from '../../src/core/features.js';
import { startChequeEntry } from '../../src/pages/cheque-entry.js';
import { exportRows } from '../../src/pages/cheques.js';
import { fakeApp, settle, signedInOffering, $, $$, tableCells, type, clearToasts } from '../support/page.js';

const TODAY = new Date(2025, 2, 20, 10, 0, 0); // 1403/12/30

const cheque = (id, check_date, status = 'in_hand', amount = 1000, extra = {}) => ({
  id, direction: 'received', receipt_id: 10 + id, receipt_date: '1403/12/01', sale_id: 5, invoice_no: `S-${id}`, sale_invoice_no: `S-${id}`,
  sale_description: '', check_no: `C${id}`, amount, check_date, bank: '', status, status_date: '', note: '', endorsed_to: '', version: 1,
  sayad_id: '', drawer: '', ...extra,
});
const CHEQUES = [
  cheque(1, '1403/12/20', 'in_hand', 100, { sayad_id: '1234567890123456', drawer: 'پخش البرز', sale_remainder: 35_500_000 }),
  cheque(2, '1404/01/05', 'in_hand', 200),
  cheque(3, '1404/02/01', 'bounced', 400),
  cheque(4, '1404/01/30', 'in_hand', 800),
  cheque(5, '1403/12/30', 'in_hand', 1600),
];

async function openCheques(features = ['cheques', 'balances', 'payments'], answers = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  const app = fakeApp({ ListCheques: async () => ({ success: true, data: CHEQUES }), ...answers });
  signedInOffering(...features);
  state.page = 'home';
  renderShell();
  startChequeEntry(openPage);
  await settle();
  openPage('cheques');
  await settle();
  return app;
}
const tiles = () => $$('#chq-groups .tile').map((t) => [t.dataset.group, t.querySelector('.v').textContent, t.querySelector('small').textContent]);

beforeEach(() => {
  vi.useFakeTimers({ now: TODAY, toFake: ['Date'] });
  resetChequeBook();
  resetFeatures();
  localStorage.clear();
  state.filter = '';
  state.chequeGroup = 'all';
  state.chequeView = 'cheques';
  clearToasts();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.App;
});

describe('received cheques where payments are kept', () => {
  it('show the Sayad id, the drawer and the invoice with what it owes, found by the id in Persian digits', async () => {
    await openCheques();
    expect($$('.tbl thead th').map((th) => th.textContent)).toEqual(['سررسید', 'مبلغ (ریال)', 'شماره چک', 'شناسهٔ صیادی', 'بانک', 'صادرکننده', 'فاکتور فروش', 'وضعیت', 'تا سررسید', 'عملیات']);
    expect(tableCells()[0].slice(0, 8)).toEqual(['۱۴۰۳/۱۲/۲۰', '۱۰۰', 'C1', '1234567890123456', '—', 'پخش البرز', 'S-1 مانده ۳۵,۵۰۰,۰۰۰', 'نزد ما']);
    expect(tableCells()[1][6]).toBe('S-2');
    type($('#live-filter'), '۱۲۳۴۵۶۷۸۹');
    expect(tableCells().map((r) => r[2])).toEqual(['C1']);
    expect(exportRows().map((r) => r.desc)).toEqual(['چک C1 — صیادی 1234567890123456 — فاکتور S-1']);
  });

  it('keep bounced cheques in a group of their own, out of the due groups and «همه»', async () => {
    await openCheques();
    expect(tiles()).toEqual([
      ['overdue', '۱۰۰ ریال', '۱ چک'],
      ['today', '۱,۶۰۰ ریال', '۱ چک'],
      ['week', '۲۰۰ ریال', '۱ چک'],
      ['later', '۸۰۰ ریال', '۱ چک'],
      ['bounced', '۴۰۰ ریال', '۱ چک'],
      ['done', '۰ ریال', '۰ چک'],
      ['all', '۲,۷۰۰ ریال', '۴ چک'],
    ]);
    expect(tableCells().map((r) => r[2])).toEqual(['C1', 'C2', 'C4', 'C5']);
    $('#chq-groups [data-group="bounced"]').click();
    expect(tableCells().map((r) => r[2])).toEqual(['C3']);
  });

  it('are as specified where the server does not keep payments', async () => {
    await openCheques(['cheques', 'balances']);
    expect($$('.tbl thead th')).toHaveLength(8);
    expect(tiles().map((t) => t[0])).toEqual(['overdue', 'today', 'week', 'later', 'done', 'all']);
    expect(tiles().find((t) => t[0] === 'later')[2]).toBe('۲ چک'); // the bounced one among them
  });

  it('ask before a deposit ahead of the due date, naming it in Jalali; one due today goes at once', async () => {
    await openCheques();
    $('#tb [data-id="4"][data-act="deposited"]').click();
    expect($('#modals .modal-h').textContent).toBe('واگذاری پیش از سررسید');
    expect($('#early-text').textContent).toBe('سررسید این چک ۱۴۰۴/۰۱/۳۰ است، ۳۰ روز دیگر. پیش از سررسید به بانک واگذار شود؟');
    $('#no').click();
    expect($('#modals .overlay')).toBeNull();
    $('#tb [data-id="4"][data-act="deposited"]').click();
    $('#yes').click();
    expect($('#modals .modal-h').textContent).toContain('تغییر وضعیت چک: واگذار به بانک');
    $('#c').click();
    $('#tb [data-id="5"][data-act="deposited"]').click();
    expect($('#modals .modal-h').textContent).toContain('تغییر وضعیت چک: واگذار به بانک');
  });
});
