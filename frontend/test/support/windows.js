// A server's windows over a list held by the test: `answer(window)` is what the server's
// {window} answers, filtered by the records' `text` (or their JSON) and sorted by a key.
export function windowAnswer(records, window) {
  const needle = (window.filter || '').toLowerCase();
  let rows = needle ? records.filter((r) => (r.text ?? JSON.stringify(r)).toLowerCase().includes(needle)) : records;
  if (window.sort) {
    const { column, direction } = window.sort;
    const sign = direction === 'desc' ? -1 : 1;
    rows = [...rows].sort((a, b) => sign * (a[column] < b[column] ? -1 : a[column] > b[column] ? 1 : 0) || a.id - b.id);
  }
  return { success: true, data: { total: rows.length, rows: rows.slice(window.offset, window.offset + window.limit) } };
}

// `n` records numbered from 1, each with a date, an amount and a text to find.
export const numbered = (n, make = (i) => ({})) =>
  Array.from({ length: n }, (_, i) => ({ id: i + 1, invoice_no: `INV-${i + 1}`, date: `1404/01/${String(1 + (i % 28)).padStart(2, '0')}`, total_amount: (i + 1) * 10, ...make(i) }));
