// The record lists as the server gives them. Each call answers the list, or an empty list when
// the server said no or sent something else; a call that cannot be made rejects, so that the
// caller can keep what it has cached.
import { ListInvoices, ListReceipts, ListPayments, GetReport } from './host.js';
import { learnFrom } from './ledger.js';
import { BLOCK, windowOf, windowsOn } from './record-windows.js';

function listOf(result, pick) {
  const list = result && result.success === true ? pick(result.data) : null;
  if (!Array.isArray(list)) return [];
  learnFrom(list.slice(0, 1));
  return list;
}

// The whole list, or, when the sign-in the call waited for has just listed `windows`, only a
// first window (the caller then asks for windows, core/record-windows.js): a million records
// are never asked for because the page learnt too late that it need not.
const wholeOr = (window) => () => (windowsOn() ? { window } : {});

export async function fetchInvoices() {
  return listOf(await ListInvoices(wholeOr(windowOf(0, BLOCK))), (data) => data);
}

export async function fetchReceipts() {
  return listOf(await ListReceipts(wholeOr(windowOf(0, BLOCK))), (data) => data);
}

// Sales invoices have no list call of their own: they come with the report data.
export async function fetchSales() {
  return listOf(await GetReport(wholeOr({ entity: 'sale', ...windowOf(0, BLOCK) })), (data) => data?.sales);
}

// Payments to suppliers, on a server that keeps them.
export async function fetchPayments() {
  return listOf(await ListPayments({}), (data) => data);
}
