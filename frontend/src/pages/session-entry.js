// The signed-in user on screen: the footer names them, and the header offers a change of user
// and signing out (or signing in again, once signed out). Against a server that never asks for a
// sign-in none of it shows, and the footer keeps its fixed text.
import { state } from '../core/state.js';
import { html, setHtml } from '../core/html.js';
import { Logout } from '../core/host.js';
import { showToast } from '../core/ui.js';
import { onSessionChange, serverSignsIn, setSignedIn, signedInUser } from '../core/session.js';
import { requestSignIn } from '../core/signin.js';
import { isolatedText } from '../core/bidi.js';
import { forgetWindows } from './lists.js';

export const FOOTER_USER = 'خانم زلماوی';
export const SIGNED_OUT = 'وارد نشده';
export const SIGNED_OUT_TOAST = 'از حساب کاربری خارج شدید';

export function footerUser() {
  if (!serverSignsIn()) return FOOTER_USER;
  const user = signedInUser();
  return user == null ? SIGNED_OUT : isolatedText(user);
}

let goHome = () => {};
let busy = false;

// Called by the shell once at start with its way back to the home screen.
export function startSessionEntry(home) {
  goHome = home;
  onSessionChange(fill);
}

// After the shell drew a screen: the footer's name and the header's buttons.
export function sessionEntryDrawn() {
  fill();
}

function fill() {
  const name = document.querySelector('#ftr-user b');
  if (name) name.textContent = footerUser();
  const header = document.querySelector('.hdr');
  let box = document.getElementById('hdr-user');
  if (!serverSignsIn() || !header) {
    box?.remove();
    return;
  }
  if (!box) {
    box = document.createElement('div');
    box.id = 'hdr-user';
    box.className = 'hdr-user';
    header.append(box);
  }
  if (signedInUser()) {
    setHtml(box, html`<button type="button" id="btn-switch" class="btn btn-g btn-s">تغییر کاربر</button><button type="button" id="btn-signout" class="btn btn-g btn-s">خروج</button>`);
    box.querySelector('#btn-switch').onclick = () => run(changeUser);
    box.querySelector('#btn-signout').onclick = () => run(signOut);
  } else {
    setHtml(box, html`<button type="button" id="btn-signin" class="btn btn-g btn-s">ورود</button>`);
    box.querySelector('#btn-signin').onclick = () => run(() => requestSignIn({ username: '' }));
  }
}

// One at a time: a second press while the first is under way does nothing.
async function run(action) {
  if (busy) return;
  busy = true;
  try {
    await action();
  } finally {
    busy = false;
  }
}

// The session ends on the host whatever the server answers; what the page kept of the books
// goes with it, so the next user sees only what the server gives them.
async function signOut() {
  try {
    await Logout();
  } catch {
    // No host to ask: there is no session left on this desk either.
  }
  state.inv = [];
  state.rec = [];
  state.sale = [];
  forgetWindows();
  state._rep = undefined;
  setSignedIn(null);
  goHome();
  showToast(SIGNED_OUT_TOAST, 'success');
}

async function changeUser() {
  await signOut();
  await requestSignIn({ username: '' });
}
