// What both forms of the receipt dialog share: the chosen invoice as one line, the number an old
// receipt kept only in its description, and the partners' shares of the amount received.
import { CalculateShares } from '../core/host.js';
import { formatAmount, parseAmount } from '../core/digits.js';
import { textOf } from '../core/texts.js';
import { isolatedText } from '../core/bidi.js';
import { partnerShares } from '../core/shares.js';

// The number a receipt was saved with, when it only survives in its description.
export function numberFromDescription(description) {
  const m = /فاکتور:\s*([^|]*)/.exec(textOf(description));
  return m ? m[1] : '';
}

// The chosen invoice as one line: its name, " — ", the amount and " ریال". The name is
// isolated (U+2068 … U+2069) so that a Latin number such as S-501 does not pull the Persian
// amount after it into its own left-to-right run, which would put "ریال" before the amount.
export function pickedText(name, total) {
  return `${isolatedText(name)} — ${formatAmount(total)} ریال`;
}

const field = (id) => document.getElementById(id);

// Only the latest share call may write: an older answer arriving late would show shares of an
// amount that is no longer the one typed.
let shareCall = 0;

// The shares of what the field `sourceId` holds: the invoice's total, or the amount received.
export async function updateShares(sourceId = 'r-total') {
  const total = parseAmount(field(sourceId)?.value);
  const mine = ++shareCall;
  let first;
  let second;
  try {
    const result = await CalculateShares(total);
    first = result?.zelmavi;
    second = result?.darmik;
  } catch {
    ({ zelmavi: first, darmik: second } = partnerShares(total));
  }
  if (mine !== shareCall) return;
  const sh1 = field('sh1');
  const sh2 = field('sh2');
  if (sh1) sh1.textContent = formatAmount(first);
  if (sh2) sh2.textContent = formatAmount(second);
}
