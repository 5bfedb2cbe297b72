import { afterEach, describe, expect, it, vi } from 'vitest';
import { learnFeatures, resetFeatures } from '../../src/core/features.js';
import { loadReportVat, reportVatMarkup, vatPrintMarkup, vatRows, vatWorkbookArgs } from '../../src/pages/report-vat.js';

const ANSWER = {
  sales_vat: 1100, purchases_vat: 2000, difference: -900, from: null, to: null,
  seasons: [
    { name: 'بهار 1404', sales_vat: 1000, purchases_vat: 2000, difference: -1000 },
    { name: 'تابستان 1404', sales_vat: 100, purchases_vat: 0, difference: 100 },
  ],
};

afterEach(() => {
  delete window.App;
  resetFeatures();
  document.body.innerHTML = '';
});

describe('the report\'s VAT by season', () => {
  it('gives each season and the sums as rows', () => {
    expect(vatRows(ANSWER)).toEqual([
      ['بهار ۱۴۰۴', 1000, 2000, -1000],
      ['تابستان ۱۴۰۴', 100, 0, 100],
      ['جمع', 1100, 2000, -900],
    ]);
  });

  it('is drawn only where the sign-in listed vat, for the report\'s period', async () => {
    expect(String(reportVatMarkup())).toBe('');
    learnFeatures({ success: true, data: { features: ['vat'] } });
    document.body.innerHTML = String(reportVatMarkup());
    window.App = { GetVat: vi.fn(async () => ({ success: true, data: ANSWER })) };
    await loadReportVat({ from: '1404/01/01', to: '1404/06/31', all: false });
    expect(window.App.GetVat).toHaveBeenCalledWith({ from: '1404/01/01', to: '1404/06/31' });
    const cells = [...document.querySelectorAll('#report-vat tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));
    expect(cells[2]).toEqual(['جمع', '۱,۱۰۰', '۲,۰۰۰', '-۹۰۰']);
    expect(String(vatPrintMarkup())).toContain('تابستان ۱۴۰۴'); // the printout takes the same table
    expect(document.getElementById('report-vat').classList.contains('hidden')).toBe(false);
  });

  it('stays out of the way while the period holds no VAT', async () => {
    learnFeatures({ success: true, data: { features: ['vat'] } });
    document.body.innerHTML = String(reportVatMarkup());
    window.App = { GetVat: vi.fn(async () => ({ success: true, data: { ...ANSWER, seasons: [], sales_vat: 0, purchases_vat: 0, difference: 0 } })) };
    await loadReportVat({ all: true });
    expect(document.getElementById('report-vat').classList.contains('hidden')).toBe(true);
  });

  it('goes to the workbook as the card names it, only the answer of the period asked last, and not at all without seasons', async () => {
    learnFeatures({ success: true, data: { features: ['vat'] } });
    document.body.innerHTML = String(reportVatMarkup());
    let answer = ANSWER;
    let pending = null;
    window.App = { GetVat: vi.fn(() => pending ?? Promise.resolve({ success: true, data: answer })) };
    await loadReportVat({ all: true });
    expect(vatWorkbookArgs()).toEqual([{
      seasons: [
        { name: 'بهار ۱۴۰۴', sales_vat: 1000, purchases_vat: 2000, difference: -1000 },
        { name: 'تابستان ۱۴۰۴', sales_vat: 100, purchases_vat: 0, difference: 100 },
      ],
      sales_vat: 1100, purchases_vat: 2000, difference: -900,
    }]);
    // Another period asked: until it answers, the last one's seasons go neither to the
    // workbook nor to the printout.
    let answerNow;
    pending = new Promise((resolve) => { answerNow = resolve; });
    const loading = loadReportVat({ from: '1405/01/01', to: '1405/03/31' });
    expect(vatWorkbookArgs()).toEqual([]);
    expect(String(vatPrintMarkup())).toBe('');
    answerNow({ success: true, data: { ...ANSWER, seasons: [], sales_vat: 0, purchases_vat: 0, difference: 0 } });
    await loading;
    expect(vatWorkbookArgs()).toEqual([]);
    resetFeatures();
    pending = null;
    await loadReportVat({ all: true });
    expect(vatWorkbookArgs()).toEqual([]); // without vat listed
  });
});
