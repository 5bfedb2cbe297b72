// The report band's money where the server keeps payments: what came in (the cash of the
// receipts shown and their received cheques cleared), what is in hand (their received cheques
// not yet cleared) and what went out (the cash of the period's payments and the firm's own
// cheques of those payments cleared), apart. Worked out here alone, from lists the page already
// holds, so that sums the server gives can take this module's place.
import { AmountSum, formatAmount } from '../core/digits.js';
import { DASH } from '../core/texts.js';
import { ListPayments } from '../core/host.js';
import { paymentsOn } from '../core/purchase-balances.js';
import { issuedStatusOf } from '../core/issued-cheques.js';

export const RECEIVED_IN = 'دریافت‌شده';
export const IN_HAND = 'چک در دست';
export const PAID_OUT = 'پرداخت‌شده';

// The payments for the report, asked for as the page opens (null where the server keeps none
// or the call failed: the band then shows the dash for what went out).
export async function fetchReportPayments() {
  if (!paymentsOn()) return null;
  try {
    const result = await ListPayments({});
    return result?.success === true && Array.isArray(result.data) ? result.data : null;
  } catch {
    return null;
  }
}

export class MoneyBand {
  // `receiptCheques`: each receipt's cheques settled and pending by receipt id
  // (core/cheques.js chequeTotalsByReceipt); `payments`: the payments, or null when unknown;
  // `issued`: the firm's own cheques; `range`: the report's period ({ from, to }), or null for
  // every record.
  constructor({ receiptCheques, payments, issued = [], range = null }) {
    this.receiptCheques = receiptCheques;
    this.received = new AmountSum();
    this.inHand = new AmountSum();
    this.paidOut = payments ? new AmountSum() : null;
    if (!payments) return;
    const cleared = new Map(); // payment id → its cheques cleared
    for (const c of issued) {
      if (c && issuedStatusOf(c) === 'cleared') cleared.set(c.payment_id, (cleared.get(c.payment_id) ?? 0) + (Number(c.amount) || 0));
    }
    for (const p of payments) {
      const date = typeof p?.date === 'string' ? p.date : '';
      if (!p || (range && !(range.from <= date && date <= range.to))) continue;
      this.paidOut.add(p.cash_amount);
      this.paidOut.add(cleared.get(p.id) ?? 0);
    }
  }

  // A receipt row the report shows.
  addReceipt(rec) {
    this.received.add(rec.cash_amount);
    const t = this.receiptCheques?.get(rec.id);
    if (t) {
      this.received.add(t.settled);
      this.inHand.add(t.pending);
    }
  }

  // The same lines for the workbook, under its total: { label, amount } with whole rials; what
  // is not known is left out.
  workbookLines() {
    return [
      [RECEIVED_IN, this.received],
      [IN_HAND, this.inHand],
      [PAID_OUT, this.paidOut],
    ].filter(([, sum]) => sum).map(([label, sum]) => ({ label, amount: Number(sum.value) }));
  }

  // The band's lines; `known` false: the build got nothing to go by.
  figures(known = true) {
    const amount = (sum) => (known && sum ? `${formatAmount(sum.value)} ریال` : DASH);
    return [
      { label: RECEIVED_IN, amount: amount(this.received), note: 'نقد و چک وصول‌شده', cls: 'share money' },
      { label: IN_HAND, amount: amount(this.inHand), note: 'چک دریافتی وصول‌نشده', cls: 'share money' },
      { label: PAID_OUT, amount: amount(this.paidOut), note: 'نقد و چک پاس‌شده', cls: 'share money out' },
    ];
  }
}
