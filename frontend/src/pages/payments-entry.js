// The way to the payments page: a button in the header, drawn only once the server's sign-in
// listed `payments` (core/features.js), and nothing of it otherwise.
import { state } from '../core/state.js';
import { paymentsOn } from '../core/purchase-balances.js';

let go = () => {};

export function startPaymentsEntry(open) {
  go = () => open('payments');
}

// After the shell drew a screen.
export function paymentsEntryDrawn() {
  const header = document.querySelector('.hdr .hdr-r');
  let btn = document.getElementById('btn-payments');
  if (!paymentsOn() || state.page === 'payments' || !header) {
    btn?.remove();
    return;
  }
  if (!btn) {
    btn = document.createElement('button');
    btn.type = 'button';
    btn.id = 'btn-payments';
    btn.className = 'btn btn-g btn-s';
    btn.textContent = 'پرداختی‌ها';
    header.prepend(btn);
  }
  btn.onclick = () => go();
}
