// The report's money where the server keeps payments: received, in hand and paid out apart,
// in the band, the printout and the workbook; the period cuts the payments as it cuts the rows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { reportPageBody, wireReportPage, printReport, exportReport } from '../../src/pages/report.js';
import { setHtml } from '../../src/core/html.js';
import { refreshCheques, resetChequeBook } from '../../src/core/cheque-book.js';
import { resetFeatures } from '../../src/core/features.js';
import { mountShell, fakeApp, settle, signedInOffering, $, $$ } from '../support/page.js';

const RECEIPTS = [
  { id: 3, date: '1404/07/05', total_amount: 5000, cash_amount: 1000 },
  { id: 4, date: '1404/08/20', total_amount: 300, cash_amount: 300 },
];
const CHEQUES = [
  { id: 1, direction: 'received', receipt_id: 3, amount: 2500, status: 'cleared' },
  { id: 2, direction: 'received', receipt_id: 3, amount: 1500, status: 'in_hand' },
  { id: 3, direction: 'issued', payment_id: 7, amount: 40000, status: 'cleared' },
  { id: 4, direction: 'issued', payment_id: 7, amount: 35000, status: 'issued' },
  { id: 5, direction: 'issued', payment_id: 8, amount: 900, status: 'cleared' },
];
const PAYMENTS = [
  { id: 7, date: '1404/07/10', cash_amount: 40500, total_amount: 115500 },
  { id: 8, date: '1404/08/01', cash_amount: 100, total_amount: 1000 },
];

async function openReport(features, more = {}) {
  const answers = {
    GetReport: async () => ({ success: true, data: { invoices: [], receipts: RECEIPTS, sales: [] } }),
    ListCheques: async () => ({ success: true, data: CHEQUES }),
    ListPayments: async () => ({ success: true, data: PAYMENTS }),
    ExportExcel: async () => ({ success: true, opened: true, message: 'فایل اکسل باز شد' }),
    ...more,
  };
  const app = fakeApp(answers);
  signedInOffering(...features);
  await refreshCheques();
  state.page = 'report';
  mountShell();
  setHtml($('#main'), reportPageBody());
  await wireReportPage();
  await settle();
  return app;
}

const tiles = () => $$('#rep-sum .tile').map((t) => [t.querySelector('.k').textContent, t.querySelector('.v').textContent]);

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 9, 20, 12, 0, 0), toFake: ['Date'] }); // 1404/07/28
  state._rep = undefined;
});
afterEach(() => {
  delete window.App;
  resetChequeBook();
  resetFeatures();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('money in and out apart', () => {
  it('tells received, in hand and paid out over every record', async () => {
    const app = await openReport(['cheques', 'payments']);
    expect(app.ListPayments).toHaveBeenCalledTimes(1);
    expect(tiles().slice(-3)).toEqual([
      ['دریافت‌شده', '۳,۸۰۰ ریال'], // cash 1,000 + 300 and the cleared 2,500
      ['چک در دست', '۱,۵۰۰ ریال'],
      ['پرداخت‌شده', '۸۱,۵۰۰ ریال'], // cash 40,500 + 100 and the cleared 40,000 + 900
    ]);
    expect($('#rep-sum').classList.contains('with-money')).toBe(true);
  });

  it('cuts the payments by the period, and carries the same lines into the printout and the workbook', async () => {
    const app = await openReport(['cheques', 'payments']);
    $('.periods [data-period="month"]').click(); // Mehr 1404
    await settle();
    expect(tiles().slice(-3).map((t) => t[1])).toEqual(['۳,۵۰۰ ریال', '۱,۵۰۰ ریال', '۸۰,۵۰۰ ریال']);
    const written = [];
    vi.spyOn(window, 'open').mockReturnValue({ document: { open() {}, write: (s) => written.push(s), close() {} }, focus() {}, print() {} });
    printReport();
    const summary = new DOMParser().parseFromString(written.join(''), 'text/html').querySelector('.sheet > table');
    expect([...summary.querySelectorAll('th')].map((th) => th.textContent).slice(-3)).toEqual(['دریافت‌شده', 'چک در دست', 'پرداخت‌شده']);
    expect([...summary.querySelectorAll('td')].map((td) => td.textContent).at(-1)).toBe('۸۰,۵۰۰ ریالنقد و چک پاس‌شده');
    await exportReport();
    expect(app.ExportExcel.mock.calls[0][4]).toEqual([
      { label: 'دریافت‌شده', amount: 3500 }, { label: 'چک در دست', amount: 1500 }, { label: 'پرداخت‌شده', amount: 80500 },
    ]);
  });

  it('shows the dash for what went out when the payments cannot be had', async () => {
    const app = await openReport(['cheques', 'payments'], { ListPayments: async () => ({ success: false, message: 'x' }) });
    expect(tiles().at(-1)).toEqual(['پرداخت‌شده', '—']);
    await exportReport();
    expect(app.ExportExcel.mock.calls[0][4].map((l) => l.label)).toEqual(['دریافت‌شده', 'چک در دست']);
  });

  it('is as before without payments in the sign-in: two lines, nothing asked, nothing more sent', async () => {
    const app = await openReport(['cheques']);
    expect(app.ListPayments).not.toHaveBeenCalled();
    expect(tiles().slice(-2).map((t) => t[0])).toEqual(['دریافت‌شده', 'چک‌های در جریان']);
    await exportReport();
    expect(app.ExportExcel.mock.calls[0]).toHaveLength(3);
  });
});
