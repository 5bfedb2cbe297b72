// Record lists (purchase invoices, receipts, sales invoices). Placeholder until the list pages land.
import { html } from './html.js';

export function listPageFrame() {
  return html``;
}
export async function loadInvoices() {}
export async function loadReceipts() {}
export async function loadSales() {}
export function applyLiveFilter() {}
