// Toasts and the modal container: the small pieces every page part shares.
const TOAST_MS = 3200;

export function showToast(message, kind = 'info') {
  const el = document.createElement('div');
  el.className = 'toast';
  if (kind === 'success') el.classList.add('ok');
  else if (kind === 'error') el.classList.add('err');
  // Messages can carry server text: always text, never markup.
  el.textContent = String(message ?? '');
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  document.body.appendChild(el);
  setTimeout(() => el.remove(), TOAST_MS);
  return el;
}

export function modalContainer() {
  return document.getElementById('modals');
}

// Only the modal container is emptied; pop-ups appended to the body are left alone.
export function closeModals() {
  const box = modalContainer();
  if (box) box.replaceChildren();
}
