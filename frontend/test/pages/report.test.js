import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { reportPageBody, wireReportPage, loadReport, printReport, exportReport, csvText } from '../../src/pages/report.js';
import { setHtml } from '../../src/core/html.js';
import { mountShell, fakeApp, settle, deferred, $, $$, toasts, lastToast, clearToasts, tableCells, type, signedInOffering } from '../support/page.js';
import { resetFeatures } from '../../src/core/features.js';

const DATA = {
  invoices: [
    { id: 1, date: '1404/01/05', invoice_no: 'INV-Alpha', description: 'ignored', total_amount: 1250000 },
    { id: 2, date: '1404/02/10', invoice_no: '', description: 'خرید <b>کاغذ</b>', total_amount: 300 },
  ],
  receipts: [{ id: 3, date: '1404/02/15', total_amount: 5000 }],
  sales: [
    { id: 4, date: '1404/03/01', description: 'فروش، نقدی', total_amount: 7000 },
    { id: 5, total_amount: 0 },
  ],
};

const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true }));

async function openReport(data = DATA) {
  const app = fakeApp({ GetReport: async () => ({ success: true, data }) });
  state.page = 'report';
  mountShell();
  setHtml($('#main'), reportPageBody());
  await wireReportPage();
  return app;
}

// Picks a day through the real date picker: opens it on `value`'s month, clicks the day.
function pickDate(field, value) {
  field.value = value;
  click(field);
  const day = Number(value.split('/')[2]).toLocaleString('fa-IR', { useGrouping: false });
  click([...document.querySelectorAll('.dp-pop .day')].find((b) => b.textContent === day));
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 9, 1, 12, 0, 0), toFake: ['Date'] }); // 1404/07/09
  state.inv = [];
  state.rec = [];
  state.sale = [];
  state._rep = undefined;
  clearToasts();
});
afterEach(() => {
  delete window.App;
  document.querySelectorAll('.dp-pop').forEach((p) => p.remove());
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('page body', () => {
  it('draws the heading, buttons, filters, table head and a loading row', () => {
    mountShell();
    setHtml($('#main'), reportPageBody());
    expect($('.page-top h1').textContent).toBe('گزارش');
    expect($('.page-top p').textContent).toBe('فیلتر لحظه‌ای و خروجی اکسل');
    expect([$('#btn-print').textContent, $('#btn-print').className]).toEqual(['چاپ', 'btn btn-g btn-s']);
    expect([$('#btn-xls-bottom').textContent, $('#btn-xls-bottom').className]).toEqual(['خروجی اکسل', 'btn btn-p btn-s']);
    expect($('.card-h span').textContent).toBe('گزارش ترکیبی');
    expect([$('#r-from').className, $('#r-from').placeholder]).toEqual(['filter-inp ltr', 'از تاریخ']);
    expect([$('#r-to').className, $('#r-to').placeholder]).toEqual(['filter-inp ltr', 'تا تاریخ']);
    expect([$('#r-q').className, $('#r-q').placeholder]).toEqual(['filter-inp', 'جستجو...']);
    expect($('#r-type').className).toBe('filter-inp');
    expect($$('#r-type option').map((o) => [o.value, o.textContent])).toEqual([
      ['', 'همه'],
      ['invoice', 'فاکتور خرید'],
      ['receipt', 'دریافتی'],
      ['sale', 'فاکتور فروش'],
    ]);
    expect($('#r-type').value).toBe('');
    expect($$('.tbl-wrap table.tbl thead th').map((th) => th.textContent)).toEqual(['تاریخ', 'نوع', 'شرح', 'مبلغ (ریال)']);
    const cell = $('#tb td');
    expect([cell.colSpan, cell.className, cell.textContent]).toEqual([4, 'empty', 'در حال بارگذاری...']);
  });
});

describe('loadReport', () => {
  it('shows every source in order with labels, fallbacks, dashes and formatted amounts', async () => {
    const app = await openReport();
    expect(app.GetReport).toHaveBeenCalledTimes(1);
    expect(app.GetReport.mock.calls[0]).toEqual([{}]);
    expect(tableCells()).toEqual([
      ['1404/01/05', 'فاکتور خرید', 'INV-Alpha', '۱,۲۵۰,۰۰۰'],
      ['1404/02/10', 'فاکتور خرید', 'خرید <b>کاغذ</b>', '۳۰۰'],
      ['1404/02/15', 'دریافتی', '—', '۵,۰۰۰'],
      ['1404/03/01', 'فاکتور فروش', 'فروش، نقدی', '۷,۰۰۰'],
      ['—', 'فاکتور فروش', '—', '۰'],
    ]);
    expect($('#tb b')).toBeNull();
    expect($$('#tb tr').every((tr) => tr.lastElementChild.className === 'num')).toBe(true);
    expect(state._rep).toEqual([
      { date: '1404/01/05', type: 'فاکتور خرید', desc: 'INV-Alpha', amount: 1250000 },
      { date: '1404/02/10', type: 'فاکتور خرید', desc: 'خرید <b>کاغذ</b>', amount: 300 },
      { date: '1404/02/15', type: 'دریافتی', desc: '', amount: 5000 },
      { date: '1404/03/01', type: 'فاکتور فروش', desc: 'فروش، نقدی', amount: 7000 },
      { date: undefined, type: 'فاکتور فروش', desc: '', amount: 0 },
    ]);
  });

  it('treats a missing list as empty', async () => {
    await openReport({ receipts: DATA.receipts });
    expect(tableCells()).toEqual([['1404/02/15', 'دریافتی', '—', '۵,۰۰۰']]);
  });

  it('the type filter keeps one source and leaves only its rows in _rep', async () => {
    const app = await openReport();
    const sel = $('#r-type');
    sel.value = 'receipt';
    sel.dispatchEvent(new Event('change'));
    await settle();
    expect(app.GetReport).toHaveBeenCalledTimes(2);
    expect(tableCells()).toEqual([['1404/02/15', 'دریافتی', '—', '۵,۰۰۰']]);
    expect(state._rep.map((r) => r.type)).toEqual(['دریافتی']);
  });

  it.each([
    ['small letters find capitals in the description', 'inv-al', [['1404/01/05', 'INV-Alpha']]],
    ['a year and month in Latin digits match dates', '1404/02', [['1404/02/10', 'خرید <b>کاغذ</b>'], ['1404/02/15', '—']]],
    ['the same in Persian digits matches the same dates', '۱۴۰۴/۰۲', [['1404/02/10', 'خرید <b>کاغذ</b>'], ['1404/02/15', '—']]],
    ['text in neither field drops every row', 'zzz', []],
    ['the search is not trimmed', ' inv', []],
  ])('search: %s', async (_, query, expected) => {
    await openReport();
    type($('#r-q'), query);
    await settle();
    if (expected.length) expect(tableCells().map((c) => [c[0], c[2]])).toEqual(expected);
    else expect(tableCells()).toEqual([['موردی نیست']]);
    expect(state._rep).toHaveLength(expected.length);
  });

  it('a filter that leaves nothing shows the message row and empties _rep', async () => {
    await openReport();
    type($('#r-q'), 'nothing like this');
    await settle();
    const cell = $('#tb td');
    expect([cell.colSpan, cell.className, cell.textContent]).toEqual([4, 'empty', 'موردی نیست']);
    expect(state._rep).toEqual([]);
  });

  it.each([
    ['success false', async () => ({ success: false, message: 'x' }), 'داده‌ای نیست'],
    ['no data', async () => ({ success: true }), 'داده‌ای نیست'],
    ['a rejected call', async () => Promise.reject(new Error('gone')), 'خطا'],
  ])('%s: message row, _rep kept', async (_, answer, message) => {
    const kept = [{ date: '1404/01/01', type: 'دریافتی', desc: '', amount: 1 }];
    state._rep = kept;
    fakeApp({ GetReport: answer });
    mountShell();
    setHtml($('#main'), reportPageBody());
    await wireReportPage();
    expect(tableCells()).toEqual([[message]]);
    expect(state._rep).toBe(kept);
  });

  it('the build that finishes last is the one shown', async () => {
    await openReport();
    const first = deferred();
    const second = deferred();
    window.App.GetReport = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const sel = $('#r-type');
    sel.value = 'receipt';
    sel.dispatchEvent(new Event('change'));
    sel.value = 'sale';
    sel.dispatchEvent(new Event('change'));
    second.resolve({ success: true, data: DATA });
    await settle();
    first.resolve({ success: true, data: DATA });
    await settle();
    // Both builds read the filters when their reply arrived: the later reply draws "sale".
    expect(tableCells().map((c) => c[1])).toEqual(['فاکتور فروش', 'فاکتور فروش']);
  });

  it('does nothing without a table body', async () => {
    const app = fakeApp();
    mountShell();
    await loadReport();
    expect(app.GetReport).not.toHaveBeenCalled();
  });
});

describe('sorting', () => {
  afterEach(() => localStorage.removeItem('qx_sort'));
  const heads = () => $$('.tbl-wrap thead th');

  it('a title sorts the rows of the last build without asking again; the printout and the export follow', async () => {
    const app = await openReport();
    expect(tableCells().map((r) => r[0])).toEqual(['1404/01/05', '1404/02/10', '1404/02/15', '1404/03/01', '—']);
    heads()[0].click();
    heads()[0].click(); // newest first
    expect(tableCells().map((r) => r[0])).toEqual(['1404/03/01', '1404/02/15', '1404/02/10', '1404/01/05', '—']);
    expect(heads()[0].getAttribute('aria-sort')).toBe('descending');
    expect(app.GetReport).toHaveBeenCalledTimes(1);
    expect(state._rep.map((r) => r.date)).toEqual(['1404/03/01', '1404/02/15', '1404/02/10', '1404/01/05', undefined]);
    heads()[3].click(); // amounts, smallest first
    expect(tableCells().map((r) => r[3])).toEqual(['۰', '۳۰۰', '۵,۰۰۰', '۷,۰۰۰', '۱,۲۵۰,۰۰۰']);
    // A new build (a keystroke) comes in the same order, and so does the next visit.
    type($('#r-q'), '1404');
    await settle();
    expect(tableCells().map((r) => r[3])).toEqual(['۳۰۰', '۵,۰۰۰', '۷,۰۰۰', '۱,۲۵۰,۰۰۰']);
    await openReport();
    expect(tableCells().map((r) => r[3])).toEqual(['۰', '۳۰۰', '۵,۰۰۰', '۷,۰۰۰', '۱,۲۵۰,۰۰۰']);
    window.App.ExportExcel = vi.fn(async () => ({ success: true }));
    await exportReport();
    expect(window.App.ExportExcel.mock.calls[0][0].map((r) => r.amount)).toEqual([0, 300, 5000, 7000, 1250000]);
  });
});

describe('keys', () => {
  afterEach(() => localStorage.removeItem('qx_sort'));
  const keyOn = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const marked = () => $$('#tb tr.sel').map((tr) => tr.cells[0].textContent);

  it('Down from the search marks the first row, the mark follows its row through a sort, Enter opens the record in its dialog', async () => {
    const app = await openReport();
    app.GetRecord = vi.fn(async () => ({ success: false }));
    const box = $('.card .tbl-wrap');
    keyOn($('#r-q'), 'ArrowDown');
    expect(document.activeElement).toBe(box);
    keyOn(box, 'ArrowDown');
    keyOn(box, 'ArrowDown');
    expect(marked()).toEqual(['1404/02/15']);
    $$('.tbl-wrap thead th')[3].click(); // by amount: the receipt moves, its mark with it
    expect(marked()).toEqual(['1404/02/15']);
    keyOn(box, 'Enter');
    await settle();
    expect(app.GetRecord).toHaveBeenCalledWith('receipt', 3);
    expect($('#modals .modal-h').textContent).toContain('دریافت');
  });

  it.each([
    ['a purchase invoice', 0, 'invoice', 1, '#i-no', 'INV-Alpha'],
    ['a sales invoice', 3, 'sale', 4, '#i-desc', 'فروش، نقدی'],
  ])('Enter on %s opens it as its list does', async (_, row, entity, id, field, value) => {
    const app = await openReport();
    app.GetRecord = vi.fn(async () => ({ success: false }));
    const box = $('.card .tbl-wrap');
    keyOn($('#r-q'), 'ArrowDown');
    for (let i = 0; i < row; i++) keyOn(box, 'ArrowDown');
    keyOn(box, 'Enter');
    await settle();
    expect(app.GetRecord).toHaveBeenCalledWith(entity, id);
    expect($(field).value).toBe(value);
  });

  it('a row whose record has no id opens nothing', async () => {
    const app = await openReport({ invoices: [], receipts: [], sales: [{ date: '1404/03/01', total_amount: 10 }] });
    app.GetRecord = vi.fn(async () => ({ success: false }));
    const box = $('.card .tbl-wrap');
    keyOn($('#r-q'), 'ArrowDown');
    expect(marked()).toEqual(['1404/03/01']);
    keyOn(box, 'Enter');
    await settle();
    expect(app.GetRecord).not.toHaveBeenCalled();
    expect($('#modals .overlay')).toBeNull();
  });
});

describe('period', () => {
  const fields = () => [$('#r-from').value, $('#r-to').value];
  const pressed = () => $$('.periods .chip.on').map((c) => c.dataset.period);
  const choose = async (key) => {
    click($(`.periods [data-period="${key}"]`));
    await settle();
  };

  it.each([
    ['the first and last dates present', DATA, ['1404/01/05', '1404/03/01'], 5],
    ['today in both when the books hold nothing', { invoices: [], receipts: [], sales: [] }, ['1404/07/09', '1404/07/09'], 0],
    ['today in both when no record has a readable date', { sales: [{ date: '1404/7/1', total_amount: 1 }, { total_amount: 2 }] }, ['1404/07/09', '1404/07/09'], 2],
  ])('opens on every record, the fields showing %s', async (_, data, dates, rows) => {
    await openReport(data);
    expect(fields()).toEqual(dates);
    expect(pressed()).toEqual(['all']);
    expect($('#r-from').readOnly).toBe(false); // typed as well as picked
    expect(state._rep).toHaveLength(rows);
  });

  it('the fields stay empty until a build knows the dates present', async () => {
    const reply = deferred();
    fakeApp({ GetReport: () => reply.promise });
    mountShell();
    setHtml($('#main'), reportPageBody());
    const wired = wireReportPage();
    expect(fields()).toEqual(['', '']);
    reply.resolve({ success: false });
    await wired;
    expect(fields()).toEqual(['', '']);
  });

  // Today around the ends of a month, a season and a year, 1403 a leap year: each quick
  // period's two dates.
  it.each([
    ['1403/12/30', new Date(2025, 2, 20), {
      month: ['1403/12/01', '1403/12/30'], season: ['1403/10/01', '1403/12/30'],
      year: ['1403/01/01', '1403/12/30'], 'last-year': ['1402/01/01', '1402/12/29'],
    }],
    ['1404/01/01', new Date(2025, 2, 21), {
      month: ['1404/01/01', '1404/01/31'], season: ['1404/01/01', '1404/03/31'],
      year: ['1404/01/01', '1404/12/29'], 'last-year': ['1403/01/01', '1403/12/30'],
    }],
    ['1404/06/31', new Date(2025, 8, 22), {
      month: ['1404/06/01', '1404/06/31'], season: ['1404/04/01', '1404/06/31'],
      year: ['1404/01/01', '1404/12/29'], 'last-year': ['1403/01/01', '1403/12/30'],
    }],
    ['1404/07/01', new Date(2025, 8, 23), {
      month: ['1404/07/01', '1404/07/30'], season: ['1404/07/01', '1404/09/30'],
      year: ['1404/01/01', '1404/12/29'], 'last-year': ['1403/01/01', '1403/12/30'],
    }],
    ['1404/12/29', new Date(2026, 2, 20), {
      month: ['1404/12/01', '1404/12/29'], season: ['1404/10/01', '1404/12/29'],
      year: ['1404/01/01', '1404/12/29'], 'last-year': ['1403/01/01', '1403/12/30'],
    }],
  ])('on %s each quick period sets both fields', async (today, now, ends) => {
    vi.setSystemTime(now);
    await openReport();
    const got = {};
    for (const key of ['today', 'month', 'season', 'year', 'last-year', 'all']) {
      await choose(key);
      got[key] = fields();
      expect(pressed()).toEqual([key]);
    }
    expect(got).toEqual({ today: [today, today], ...ends, all: ['1404/01/05', '1404/03/01'] });
  });

  // Records on both sides of the ends of today's (1404/07/09) month, season and year.
  const EDGES = {
    invoices: [
      { date: '1403/12/30', invoice_no: 'P-a', total_amount: 1 },
      { date: '1404/06/31', invoice_no: 'P-b', total_amount: 10 },
      { date: '1404/07/01', invoice_no: 'P-c', total_amount: 100 },
    ],
    receipts: [
      { date: '1404/07/09', total_amount: 1000, share_zelmavi: 400, share_darmik: 600 },
      { date: '1404/07/30', total_amount: 10000, share_zelmavi: 5000, share_darmik: 5000 },
    ],
    sales: [
      { date: '1404/08/01', description: 'S-a', total_amount: 100000 },
      { date: '1404/09/30', description: 'S-b', total_amount: 1000000 },
      { date: '1404/10/01', description: 'S-c', total_amount: 10000000 },
      { description: 'S-dateless', total_amount: 5 },
    ],
  };
  const tileAmounts = () => $$('#rep-sum .tile .v').map((v) => v.textContent);
  const chartMonths = () => [...new Set($$('#rep-chart rect.bar').map((b) => /، (.+):/.exec(b.dataset.tip)[1]))];

  it.each([
    ['today', ['1404/07/09'], ['۰ ریال', '۱,۰۰۰ ریال', '۰ ریال', '۴۰۰ ریال', '۶۰۰ ریال'], ['مهر ۱۴۰۴']],
    ['month', ['1404/07/01', '1404/07/09', '1404/07/30'], ['۱۰۰ ریال', '۱۱,۰۰۰ ریال', '۰ ریال', '۵,۴۰۰ ریال', '۵,۶۰۰ ریال'], ['مهر ۱۴۰۴']],
    ['season', ['1404/07/01', '1404/07/09', '1404/07/30', '1404/08/01', '1404/09/30'],
      ['۱۰۰ ریال', '۱۱,۰۰۰ ریال', '۱,۱۰۰,۰۰۰ ریال', '۵,۴۰۰ ریال', '۵,۶۰۰ ریال'], ['مهر ۱۴۰۴', 'آبان ۱۴۰۴', 'آذر ۱۴۰۴']],
    ['last-year', ['1403/12/30'], ['۱ ریال', '۰ ریال', '۰ ریال', '۰ ریال', '۰ ریال'], ['اسفند ۱۴۰۳']],
    ['all', ['1403/12/30', '1404/06/31', '1404/07/01', '1404/07/09', '1404/07/30', '1404/08/01', '1404/09/30', '1404/10/01', '—'],
      ['۱۱۱ ریال', '۱۱,۰۰۰ ریال', '۱۱,۱۰۰,۰۰۵ ریال', '۵,۴۰۰ ریال', '۵,۶۰۰ ریال'],
      ['اسفند ۱۴۰۳', 'شهریور ۱۴۰۴', 'مهر ۱۴۰۴', 'آبان ۱۴۰۴', 'آذر ۱۴۰۴', 'دی ۱۴۰۴']],
  ])('"%s" restricts the rows, the summary band and the chart to its dates', async (key, dates, amounts, months) => {
    await openReport(EDGES);
    await choose('year'); // from some other period, so that each choice redraws
    await choose(key);
    expect(tableCells().map((c) => c[0])).toEqual(dates);
    expect(state._rep).toHaveLength(dates.length);
    expect(tileAmounts()).toEqual(amounts);
    expect(chartMonths()).toEqual(months);
  });

  it('a picked date restricts the rows to the two fields, ends included', async () => {
    const app = await openReport();
    pickDate($('#r-from'), '1404/02/10');
    await settle();
    expect(app.GetReport).toHaveBeenCalledTimes(2);
    // The dateless row lies outside any dates.
    expect(tableCells().map((c) => c[0])).toEqual(['1404/02/10', '1404/02/15', '1404/03/01']);
    expect(pressed()).toEqual([]);
    pickDate($('#r-to'), '1404/02/15');
    await settle();
    expect(fields()).toEqual(['1404/02/10', '1404/02/15']);
    expect(state._rep.map((r) => r.date)).toEqual(['1404/02/10', '1404/02/15']);
  });

  it.each([
    ['a start after the end takes the end along', '#r-from', '1404/03/01', ['1404/03/01', '1404/03/01']],
    ['an end before the start takes the start along', '#r-to', '1404/01/01', ['1404/01/01', '1404/01/01']],
  ])('%s', async (_, field, date, after) => {
    await openReport();
    pickDate($(field), date);
    await settle();
    expect(fields()).toEqual(after);
    expect(tableCells().map((c) => c[0])).toEqual(after[0] === '1404/03/01' ? ['1404/03/01'] : ['موردی نیست']);
  });

  it('picking the ends of a month presses its quick period and names it', async () => {
    await openReport();
    pickDate($('#r-to'), '1404/07/30');
    pickDate($('#r-from'), '1404/07/01');
    await settle();
    expect(pressed()).toEqual(['month']);
    expect($('#r-period-name').textContent).toBe('مهر ۱۴۰۴');
    await choose('all');
    expect([fields(), $('#r-period-name').textContent]).toEqual([['1404/01/05', '1404/03/01'], '']);
    expect(tableCells()).toHaveLength(5);
  });

  it('a new visit opens on every record again', async () => {
    await openReport();
    await choose('today');
    expect(tableCells()).toEqual([['موردی نیست']]);
    await openReport();
    expect(fields()).toEqual(['1404/01/05', '1404/03/01']);
    expect(tableCells()).toHaveLength(5);
  });

  // The line under the printout's and the workbook's title names the period of their rows.
  it.each([
    ['every record', async () => {}, 'دوره: همه رکوردها، از ۱۴۰۴/۰۱/۰۵ تا ۱۴۰۴/۰۳/۰۱'],
    ['today', () => choose('today'), 'دوره: ۱۴۰۴/۰۷/۰۹'],
    ['this season', () => choose('season'), 'دوره: از ۱۴۰۴/۰۷/۰۱ تا ۱۴۰۴/۰۹/۳۰ (پاییز ۱۴۰۴)'],
    ['last year', () => choose('last-year'), 'دوره: از ۱۴۰۳/۰۱/۰۱ تا ۱۴۰۳/۱۲/۳۰ (سال ۱۴۰۳)'],
    ['picked dates', async () => {
      pickDate($('#r-from'), '1404/02/10');
      await settle();
    }, 'دوره: از ۱۴۰۴/۰۲/۱۰ تا ۱۴۰۴/۰۳/۰۱'],
  ])('the printout and the workbook name the period: %s', async (_, choice, line) => {
    await openReport();
    await choice();
    const written = [];
    vi.spyOn(window, 'open').mockReturnValue({ document: { open() {}, write: (t) => written.push(t), close() {} } });
    vi.spyOn(window, 'setTimeout').mockImplementation(() => 0);
    printReport();
    const doc = new DOMParser().parseFromString(written.join(''), 'text/html');
    expect([...doc.querySelectorAll('.sheet > .meta')].map((m) => m.textContent).slice(0, 2)).toEqual([line, 'گزارش چاپ‌شده']);
    window.App.ExportExcel = vi.fn(async () => ({ success: true }));
    await exportReport();
    expect(window.App.ExportExcel.mock.calls[0][2]).toBe(line);
  });
});

describe('printReport', () => {
  // The specified style sheet's six rules open the printout's own.
  const HEAD =
    '<!DOCTYPE html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>چاپ گزارش</title><style>' +
    'body{font-family:Tahoma,Arial,sans-serif;padding:24px;color:#111}h1{font-size:18px;margin-bottom:4px}' +
    '.meta{color:#555;font-size:12px;margin-bottom:16px}table{width:100%;border-collapse:collapse;font-size:13px}' +
    'th,td{border:1px solid #333;padding:8px;text-align:center}th{background:#eee}';

  function fakeWindow() {
    const written = [];
    const w = {
      closed: false,
      document: { open: vi.fn(), write: vi.fn((s) => written.push(s)), close: vi.fn() },
      focus: vi.fn(),
      print: vi.fn(),
    };
    const printed = () => new DOMParser().parseFromString(written.join(''), 'text/html');
    return { w, written, printed };
  }
  const sheetRows = (doc) => [...doc.querySelectorAll('.sheet table.rows tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));
  const folios = (doc) => [...doc.querySelectorAll('.sheet .folio')].map((f) => f.textContent);

  it('writes the table as it stands on one page, with its period, filters and print date, then prints after 300 ms', async () => {
    await openReport();
    type($('#r-q'), '14');
    await settle();
    const { w, written, printed } = fakeWindow();
    const open = vi.spyOn(window, 'open').mockReturnValue(w);
    vi.useRealTimers();
    vi.useFakeTimers({ now: new Date(2025, 9, 1, 9, 5, 0) });
    click($('#btn-print'));
    expect(open).toHaveBeenCalledWith('', '_blank', 'width=900,height=700');
    expect(written.join('').startsWith(HEAD)).toBe(true);
    expect(written.at(-1)).toBe('</body></html>');
    const doc = printed();
    expect(doc.querySelector('h1').textContent).toBe('سامانه حسابداری زلماوی - دارمیک');
    expect([...doc.querySelectorAll('.sheet > .meta')].map((m) => m.textContent)).toEqual([
      'دوره: همه رکوردها، از ۱۴۰۴/۰۱/۰۵ تا ۱۴۰۴/۰۳/۰۱',
      'گزارش چاپ‌شده',
      'نوع: همه؛ جستجو: «\u206814\u2069»',
      'تاریخ چاپ: ۱۴۰۴/۰۷/۰۹ ساعت ۰۹:۰۵:۰۰',
    ]);
    expect([...doc.querySelectorAll('.sheet table.rows thead th')].map((th) => th.textContent)).toEqual(['تاریخ', 'نوع', 'شرح', 'مبلغ (ریال)']);
    expect(sheetRows(doc)).toEqual(tableCells());
    expect(written.join('')).toContain('خرید &lt;b&gt;کاغذ&lt;/b&gt;');
    expect(folios(doc)).toEqual(['صفحه ۱ از ۱']);
    // One page: no word of how many.
    expect(toasts()).toEqual([]);
    expect(w.document.close).toHaveBeenCalled();
    vi.advanceTimersByTime(299);
    expect(w.print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(w.focus).toHaveBeenCalled();
    expect(w.print).toHaveBeenCalledTimes(1);
  });

  it('prints a message row as it is shown', async () => {
    fakeApp({ GetReport: async () => ({ success: false }) });
    mountShell();
    setHtml($('#main'), reportPageBody());
    await wireReportPage();
    const { w, written } = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(w);
    printReport();
    expect(written.join('')).toContain('<tbody><tr><td colspan="4" class="empty">داده‌ای نیست</td></tr></tbody>');
  });

  it('says how many pages a long report is and prints every row, page by page, in the table\'s order', async () => {
    vi.useRealTimers();
    const invoices = Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, date: '1404/01/01', invoice_no: `N-${i}`, total_amount: i }));
    await openReport({ invoices, receipts: [], sales: [] });
    expect(document.querySelectorAll('#tb tr').length).toBeLessThan(300);
    const { w, printed } = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(w);
    const done = printReport();
    // 18 rows on the first page, 38 on each after it.
    expect(toasts()).toEqual([['سند چاپ ۱۳۳ صفحه است؛ در حال آماده‌سازی…', 'info']]);
    expect(await done).toBe(true);
    const doc = printed();
    const rows = sheetRows(doc);
    expect(rows).toHaveLength(5000);
    expect(rows[0]).toEqual(['1404/01/01', 'فاکتور خرید', 'N-0', '۰']);
    expect(rows[4999]).toEqual(['1404/01/01', 'فاکتور خرید', 'N-4999', '۴,۹۹۹']);
    expect([...doc.querySelectorAll('.sheet')].map((s) => s.querySelectorAll('table.rows tbody tr').length).slice(0, 3)).toEqual([18, 38, 38]);
    expect(folios(doc).at(0)).toBe('صفحه ۱ از ۱۳۳');
    expect(folios(doc).at(-1)).toBe('صفحه ۱۳۳ از ۱۳۳');
    expect(doc.querySelector('.sheet:nth-of-type(2) .run').textContent).toBe('سامانه حسابداری زلماوی - دارمیک — دوره: همه رکوردها، ۱۴۰۴/۰۱/۰۱');
    expect(doc.querySelector('.spacer, [style]')).toBeNull();
  });

  it('prints the page itself when no window opens', async () => {
    await openReport();
    vi.spyOn(window, 'open').mockReturnValue(null);
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    printReport();
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('says so when there is no table', () => {
    mountShell();
    const open = vi.spyOn(window, 'open');
    printReport();
    expect(open).not.toHaveBeenCalled();
    expect(lastToast()).toEqual(['جدولی برای چاپ نیست', 'error']);
  });
});

describe('exportReport', () => {
  const TITLE = 'گزارش سامانه حسابداری زلماوی - دارمیک';

  function captureDownload() {
    const got = {};
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      got.blob = blob;
      return 'blob:report';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      got.name = this.download;
      got.href = this.href;
      got.attached = document.body.contains(this);
    });
    return got;
  }

  async function bytesOf(blob) {
    return new Uint8Array(await blob.arrayBuffer());
  }

  it('sends the report rows with the title and says the file opened', async () => {
    await openReport();
    const app = window.App;
    app.ExportExcel = vi.fn(async () => ({ success: true, opened: true, path: '/tmp/report-1.xlsx', message: 'فایل اکسل باز شد' }));
    click($('#btn-xls-bottom'));
    await settle();
    expect(app.ExportExcel).toHaveBeenCalledTimes(1);
    const [rows, title] = app.ExportExcel.mock.calls[0];
    expect(title).toBe(TITLE);
    expect(rows).toEqual([
      { date: '1404/01/05', type: 'فاکتور خرید', desc: 'INV-Alpha', amount: 1250000 },
      { date: '1404/02/10', type: 'فاکتور خرید', desc: 'خرید <b>کاغذ</b>', amount: 300 },
      { date: '1404/02/15', type: 'دریافتی', desc: '', amount: 5000 },
      { date: '1404/03/01', type: 'فاکتور فروش', desc: 'فروش، نقدی', amount: 7000 },
      { date: '', type: 'فاکتور فروش', desc: '', amount: 0 },
    ]);
    expect(rows.every((r) => Object.keys(r).join() === 'date,type,desc,amount')).toBe(true);
    expect(toasts()).toEqual([
      ['در حال ساخت فایل اکسل...', 'info'],
      ['فایل اکسل باز شد', 'success'],
    ]);
  });

  it('a workbook the host could not open is not said to be open: its place is', async () => {
    await openReport();
    const message = 'فایل اکسل ساخته شد ولی برنامه‌ای آن را باز نکرد. فایل در این مسیر است: /tmp/t/report-1.xlsx';
    window.App.ExportExcel = vi.fn(async () => ({ success: true, opened: false, path: '/tmp/t/report-1.xlsx', message }));
    await exportReport();
    expect(toasts()).toEqual([
      ['در حال ساخت فایل اکسل...', 'info'],
      [message, 'error'],
    ]);
  });

  it('sends every row of a long report, drawn or not', async () => {
    const receipts = Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, date: '1404/01/01', total_amount: i + 1 }));
    await openReport({ invoices: [], receipts, sales: [] });
    window.App.ExportExcel = vi.fn(async () => ({ success: true }));
    await exportReport();
    const [rows] = window.App.ExportExcel.mock.calls[0];
    expect(rows).toHaveLength(5000);
    expect(rows.at(-1)).toEqual({ date: '1404/01/01', type: 'دریافتی', desc: '', amount: 5000 });
  });

  it.each([
    ['its message', { success: false, message: 'خطا در ساخت فایل اکسل' }, 'خطا در ساخت فایل اکسل'],
    ['"خطا" without one', { success: false }, 'خطا'],
    ['"خطا" for no result', null, 'خطا'],
  ])('a failed export shows %s and downloads nothing', async (_, result, message) => {
    fakeApp({ ExportExcel: async () => result });
    const got = captureDownload();
    await exportReport();
    expect(lastToast()).toEqual([message, 'error']);
    expect(got.blob).toBeUndefined();
  });

  it('before any build, the cached lists stand in (without touching _rep)', async () => {
    state.inv = [{ date: '1404/01/01', invoice_no: 'A1', total_amount: 10 }, { date: '1404/01/02', total_amount: 0 }];
    state.rec = [{ date: '1404/01/03', total_amount: 20, description: 'not used' }];
    state.sale = [{ date: '1404/01/04', description: 'S', invoice_no: 'not used', total_amount: 30 }];
    const app = fakeApp({ ExportExcel: async () => ({ success: true }) });
    await exportReport();
    expect(app.ExportExcel.mock.calls[0][0]).toEqual([
      { date: '1404/01/01', type: 'فاکتور خرید', desc: 'A1', amount: 10 },
      { date: '1404/01/02', type: 'فاکتور خرید', desc: '', amount: 0 },
      { date: '1404/01/03', type: 'دریافتی', desc: '', amount: 20 },
      { date: '1404/01/04', type: 'فاکتور فروش', desc: 'S', amount: 30 },
    ]);
    expect(state._rep).toBeUndefined();
  });

  it('before any build on a server of windows, the three lists are read a window at a time in their place', async () => {
    signedInOffering('windows');
    const many = Array.from({ length: 1500 }, (_, i) => ({ id: i + 1, date: '1404/01/01', invoice_no: `A${i + 1}`, total_amount: i }));
    const slice = (list, w) => ({ success: true, data: { total: list.length, rows: list.slice(w.offset, w.offset + w.limit) } });
    const app = fakeApp({
      ListInvoices: async ({ window }) => slice(many, window),
      ListReceipts: async ({ window }) => slice([{ id: 1, date: '1404/01/03', total_amount: 20 }], window),
      GetReport: async ({ window }) => slice([{ id: 1, date: '1404/01/04', description: 'S', total_amount: 30 }], window),
      ExportExcel: async () => ({ success: true }),
    });
    try {
      await exportReport();
    } finally {
      resetFeatures();
    }
    const rows = app.ExportExcel.mock.calls[0][0];
    expect(rows).toHaveLength(1502);
    expect([rows[1499], rows[1500], rows[1501]]).toEqual([
      { date: '1404/01/01', type: 'فاکتور خرید', desc: 'A1500', amount: 1499 },
      { date: '1404/01/03', type: 'دریافتی', desc: '', amount: 20 },
      { date: '1404/01/04', type: 'فاکتور فروش', desc: 'S', amount: 30 },
    ]);
    expect(app.ListInvoices.mock.calls.map(([d]) => d.window.offset)).toEqual([0, 1000]);
    expect(app.GetReport.mock.calls[0][0].window.entity).toBe('sale');
  });

  it('a report filtered down to nothing exports an empty report, not the cached lists', async () => {
    state.inv = [{ date: '1404/01/01', invoice_no: 'A1', total_amount: 10 }];
    await openReport();
    type($('#r-q'), 'nothing like this');
    await settle();
    window.App.ExportExcel = vi.fn(async () => ({ success: true }));
    await exportReport();
    expect(window.App.ExportExcel.mock.calls[0]).toEqual([[], TITLE, 'دوره: همه رکوردها، از ۱۴۰۴/۰۱/۰۵ تا ۱۴۰۴/۰۳/۰۱']);
  });

  it('when the host cannot be called, downloads the same rows as CSV', async () => {
    await openReport();
    window.App.ExportExcel = vi.fn(async () => Promise.reject(new Error('no host')));
    const got = captureDownload();
    const before = Date.now();
    await exportReport();
    expect(got.blob.type).toBe('text/csv;charset=utf-8');
    const stamp = /^گزارش-(\d+)\.csv$/.exec(got.name);
    expect(stamp).not.toBeNull();
    expect(Number(stamp[1])).toBe(before);
    expect(got.attached).toBe(true);
    expect($('a[download]')).toBeNull();
    const bytes = await bytesOf(got.blob);
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes)).toBe(
      '\uFEFFتاریخ,نوع,شرح,مبلغ\n' +
        '1404/01/05,فاکتور خرید,INV-Alpha,1250000\n' +
        '1404/02/10,فاکتور خرید,خرید <b>کاغذ</b>,300\n' +
        '1404/02/15,دریافتی,,5000\n' +
        '1404/03/01,فاکتور فروش,فروش، نقدی,7000\n' +
        ',فاکتور فروش,,0',
    );
    expect(lastToast()).toEqual(['خروجی CSV دانلود شد', 'success']);
  });

  it('a download that cannot be started is reported, not announced as saved', async () => {
    await openReport();
    window.App.ExportExcel = vi.fn(async () => Promise.reject(new Error('no host')));
    const original = URL.createObjectURL;
    URL.createObjectURL = () => {
      throw new Error('no memory');
    };
    try {
      await exportReport();
    } finally {
      URL.createObjectURL = original;
    }
    expect(lastToast()).toEqual(['دانلود فایل CSV ممکن نشد', 'error']);
  });

  it('without a host at all, an empty cache downloads just the header', async () => {
    delete window.App;
    const got = captureDownload();
    await exportReport();
    expect(new TextDecoder('utf-8', { ignoreBOM: true }).decode(await bytesOf(got.blob))).toBe('\uFEFFتاریخ,نوع,شرح,مبلغ');
  });
});

describe('csvText', () => {
  it.each([
    ['a comma', 'a,b', '"a,b"'],
    ['a quote', 'say "hi"', '"say ""hi"""'],
    ['a line feed', 'two\nlines', '"two\nlines"'],
    ['a carriage return', 'two\rlines', '"two\rlines"'],
    ['the Persian comma only', 'فروش، نقدی', 'فروش، نقدی'],
    ['nothing special', 'plain', 'plain'],
    // Texts a spreadsheet would run as formulas are shown as text instead.
    ['a leading equals sign', '=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['a leading plus', '+98 21', "'+98 21"],
    ['a leading minus', '-2+3', "'-2+3"],
    ['a leading at sign', '@SUM(A1)', "'@SUM(A1)"],
    ['a leading tab', '\t=1', "'\t=1"],
    ['a leading carriage return', '\r=1', '"\'\r=1"'],
    ['a sign further in', 'a=b-c', 'a=b-c'],
  ])('quotes a field holding %s only when it must', (_, desc, field) => {
    const text = csvText([{ date: '1404/01/01', type: 'دریافتی', desc, amount: 12.5 }]);
    expect(text).toBe(`\uFEFFتاریخ,نوع,شرح,مبلغ\n1404/01/01,دریافتی,${field},12.5`);
  });

  it('numbers stay numbers, negative ones too; dates and kinds get the same guard as texts', () => {
    expect(csvText([{ date: '=1', type: '-x', desc: 'd', amount: -300 }])).toBe(
      "\uFEFFتاریخ,نوع,شرح,مبلغ\n'=1,'-x,d,-300",
    );
  });

  it('a missing value gives an empty field', () => {
    expect(csvText([{ type: 'دریافتی' }])).toBe('\uFEFFتاریخ,نوع,شرح,مبلغ\n,دریافتی,,');
  });
});
