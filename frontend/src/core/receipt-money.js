// A receipt as money comes, where the server keeps payments: how much of its sales invoice a
// receipt may still take, what its cash and cheques add up to, and what is wrong with it before
// it is sent. The server holds every stored receipt to the same sums; the page says so first,
// in the same words. Pure routines.
import { groupDigits, toPersianDigits, wholeRials } from './digits.js';
import { idDigits, sayadIdFault } from './ids.js';
import { hasFeature } from './features.js';

export const paymentsOn = () => hasFeature('payments');

// An amount as the server writes it in a sentence: Persian digits grouped by «٬».
export const amountWords = (n) => toPersianDigits(groupDigits(String(wholeRials(n)))).replace(/,/g, '٬');

export const overOwed = (owed) => `مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ${amountWords(owed)} ریال است.`;
export const NO_AMOUNT = 'مبلغ دریافتی را بنویسید.';
export const NO_SALE = 'لطفاً یک فاکتور فروش انتخاب کنید';
export const sumsDiffer = (sum, amount) =>
  `جمع نقد و چک‌ها (${amountWords(sum)} ریال) با مبلغ دریافتی (${amountWords(amount)} ریال) برابر نیست.`;
export const chequeIncomplete = (row) => `چک ردیف ${toPersianDigits(row)}: شماره و مبلغ چک را بنویسید.`;

// Cheques that bounced or went back to the customer no longer pay the invoice (as the server's
// balances count them).
const NOT_PAYING = new Set(['bounced', 'returned']);

// What a stored receipt counts towards its invoice: its cash and its cheques still paying.
export function countedOf(record) {
  let counted = wholeRials(record?.cash_amount);
  for (const c of Array.isArray(record?.checks) ? record.checks : []) {
    if (c && !NOT_PAYING.has(c.status)) counted += wholeRials(c.amount);
  }
  return counted;
}

// What the receipt being written may take: the invoice's remainder, and on an edit of a
// receipt of that same invoice, what the stored receipt counted (the server leaves it out).
export function owedFor(remainder, stored, saleId) {
  if (remainder === null || remainder === undefined) return null;
  const own = stored && stored.sale_id !== null && stored.sale_id !== undefined && Number(stored.sale_id) === Number(saleId) ? countedOf(stored) : 0;
  return Math.max(0, wholeRials(remainder) + own);
}

// A Sayad id as typed: its digits in ASCII, and the sentence to show when it is neither empty
// nor sixteen digits.
export function readSayad(text) {
  const id = idDigits(text);
  return { id, fault: id === '' ? null : sayadIdFault(id) };
}

// `cheques`: the rows as typed, each { check_no, amount, check_date, bank, sayad_id, drawer }
// with the amount a number; rows with nothing typed are left out before.
export function receiptSums(cash, cheques) {
  const chequeSum = cheques.reduce((s, c) => s + wholeRials(c.amount), 0);
  return { cash: wholeRials(cash), cheques: chequeSum, sum: wholeRials(cash) + chequeSum };
}

// The first fault of a receipt about to be sent, or null. `owed`: what it may take, or null
// when not known (the server judges then).
export function receiptFault({ amount, cash, cheques, owed }) {
  if (!(amount > 0)) return NO_AMOUNT;
  if (owed !== null && owed !== undefined && amount > owed) return overOwed(owed);
  const { sum } = receiptSums(cash, cheques);
  if (sum !== amount) return sumsDiffer(sum, amount);
  return null;
}
