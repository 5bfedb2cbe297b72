// What each purchase invoice still owes, as the server last said (list_purchase_balances): asked
// for only once the sign-in listed `payments`; against a server without them nothing here is
// asked and nothing shows.
import { ListPurchaseBalances } from './host.js';
import { paymentsOn } from './receipt-money.js';

// Whether the server keeps payments (money in and out come together).
export { paymentsOn };

let rows = [];
let byInvoice = new Map();

// The last list, newest purchase first.
export const purchaseBalances = () => rows;

// The balance row of a purchase invoice by its id, or null when the server named none.
export function purchaseBalance(invoiceId) {
  return byInvoice.get(Number(invoiceId)) ?? null;
}

// Asks the server again; resolves to the list (the one known before when the server said no).
// A call that cannot be made rejects, so a caller keeps what it has.
export async function refreshPurchaseBalances() {
  if (!paymentsOn()) return rows;
  const result = await ListPurchaseBalances({});
  if (result?.success !== true || !Array.isArray(result.data)) return rows;
  rows = result.data;
  byInvoice = new Map(rows.filter((r) => r && typeof r === 'object').map((r) => [Number(r.invoice_id), r]));
  return rows;
}

// For tests: nothing known.
export function resetPurchaseBalances() {
  rows = [];
  byInvoice = new Map();
}
