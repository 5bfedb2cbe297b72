// The record lists as the server gives them. Each call answers the list, or an empty list when
// the server said no or sent something else; a call that cannot be made rejects, so that the
// caller can keep what it has cached.
import { ListInvoices, ListReceipts, ListPayments, GetReport } from './host.js';
import { learnFrom } from './ledger.js';

function listOf(result, pick) {
  const list = result && result.success === true ? pick(result.data) : null;
  if (!Array.isArray(list)) return [];
  learnFrom(list.slice(0, 1));
  return list;
}

export async function fetchInvoices() {
  return listOf(await ListInvoices({}), (data) => data);
}

export async function fetchReceipts() {
  return listOf(await ListReceipts({}), (data) => data);
}

// Sales invoices have no list call of their own: they come with the report data.
export async function fetchSales() {
  return listOf(await GetReport({}), (data) => data?.sales);
}

// Payments to suppliers, on a server that keeps them.
export async function fetchPayments() {
  return listOf(await ListPayments({}), (data) => data);
}
