// The page shell: start-up sequence with its splash, header, home screen, main area, footer
// clock and modal container, navigation between pages and the logo choice.
import builtinLogo from '../assets/logo.png';
import { state, LOGO_KEY } from './core/state.js';
import { html, trusted, setHtml } from './core/html.js';
import { icon } from './core/icons.js';
import { showToast } from './core/ui.js';
import { clockText } from './core/jalali.js';
import { GetAppInfo } from './core/host.js';
import { APP_TITLE, COMPANY_LINE } from './core/texts.js';
import { setReloader } from './core/reload.js';
import { PAGES, pageOf } from './pages/pages.js';
import { checkForUpdateNotice } from './pages/update-notice.js';
import { startChequeEntry, chequeEntryDrawn, chequeClockTick } from './pages/cheque-entry.js';
import { installDialogKeys } from './widgets/dialog-keys.js';
import { footerUser, sessionEntryDrawn, startSessionEntry } from './pages/session-entry.js';
import { backupLineDrawn } from './pages/backup-line.js';
import { startPartyEntry, partyEntryDrawn } from './pages/party-entry.js';
import { startProductsEntry, productsEntryDrawn } from './pages/products-entry.js';
import { firmEntryDrawn } from './pages/firm-entry.js';
import { startPaymentsEntry, paymentsEntryDrawn } from './pages/payments-entry.js';

export { APP_TITLE, COMPANY_LINE };

// Why the chosen logo is only kept for this run: local storage refused the data URL.
export const LOGO_NOT_KEPT =
  'این تصویر برای ذخیره بیش از حد بزرگ است؛ لوگو فقط تا پایان همین اجرا نمایش داده می‌شود';

// Splash delays, in milliseconds.
export const SPLASH_UI_MS = 350;
export const SPLASH_ONLINE_MS = 400;
export const SPLASH_OFFLINE_MS = 300;
export const SPLASH_FADE_MS = 500;
const CLOCK_MS = 1000;
const UPDATE_NOTICE_MS = 1000;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function logoSrc() {
  return state.logo || builtinLogo;
}

// Callers never wait for a page load; a stray failure must not surface as an unhandled rejection.
function startLoad() {
  loadPage().catch((err) => console.error(err));
}

let booted = false;

export async function boot() {
  if (booted) return;
  booted = true;
  // Dialogs and list rows reload the page in view through the core's hook.
  setReloader(loadPage);
  installDialogKeys();
  showSplash();
  setSplashStatus('بارگذاری رابط کاربری...');
  await delay(SPLASH_UI_MS);
  setSplashStatus('اتصال به سرور...');
  let online = true;
  try {
    await GetAppInfo(); // only a probe: its result is not read
  } catch {
    online = false;
  }
  if (online) {
    await delay(SPLASH_ONLINE_MS);
  } else {
    setSplashStatus('حالت آفلاین...');
    await delay(SPLASH_OFFLINE_MS);
  }
  renderShell();
  hideSplash();
  tellIfRecovered();
  startChequeEntry(openPage);
  startSessionEntry(() => {
    state.page = 'home';
    renderShell();
  });
  startPartyEntry(openPage);
  startProductsEntry(openPage);
  startPaymentsEntry(openPage);
  setInterval(() => {
    // Looked up at every tick: each renderShell draws a fresh clock element.
    const clk = document.getElementById('clk');
    if (clk) clk.textContent = clockText();
    chequeClockTick();
  }, CLOCK_MS);
  setTimeout(() => {
    Promise.resolve()
      .then(() => checkForUpdateNotice())
      .catch((err) => console.error(err));
  }, UPDATE_NOTICE_MS);
}

// The window loads the page again, marked so, after the page's web process stopped; the user
// is told why the screen started over. The mark is taken off so a later reload stays quiet.
export const RECOVERED_TEXT = 'برنامه با خطایی روبه‌رو شد و صفحه دوباره بارگذاری شد.';
function tellIfRecovered() {
  if (globalThis.location?.hash !== '#recovered') return;
  globalThis.history?.replaceState(null, '', globalThis.location.pathname);
  showToast(RECOVERED_TEXT, 'error');
}

export function showSplash() {
  const el = document.createElement('div');
  el.className = 'splash';
  el.id = 'splash';
  setHtml(
    el,
    html`<div class="splash-logo"><img src="${logoSrc()}" alt=""></div><h2>${APP_TITLE}</h2><p>${COMPANY_LINE}</p><div class="loader"></div><div class="splash-status" id="splash-st">در حال راه‌اندازی...</div>`,
  );
  document.body.appendChild(el);
  return el;
}

export function setSplashStatus(text) {
  const st = document.getElementById('splash-st');
  if (st) st.textContent = text;
}

export function hideSplash() {
  const el = document.getElementById('splash');
  if (!el) return;
  el.classList.add('hide');
  setTimeout(() => el.remove(), SPLASH_FADE_MS);
}

function headerButtons() {
  if (state.page === 'home') return '';
  return html`<button type="button" id="btn-new" class="btn btn-p btn-s">${trusted(icon('plus'))} ${newButtonLabel()}</button><button type="button" id="btn-home" class="btn btn-g btn-s">${trusted(icon('home'))} خانه</button>`;
}

export function renderShell() {
  const app = document.getElementById('app');
  if (!app) return;
  setHtml(
    app,
    html`<header class="hdr"><div id="logo" class="logo"><img src="${logoSrc()}" alt=""></div><div id="go-home" class="brand"><b>${APP_TITLE}</b><small>${COMPANY_LINE}</small></div><div class="hdr-r">${headerButtons()}</div></header><main id="main" class="main">${renderPageBody()}</main><footer class="ftr"><div id="ftr-user">کاربر: <b>${footerUser()}</b></div><div id="clk">${clockText()}</div></footer><div id="modals"></div>`,
  );

  const goHome = () => {
    state.page = 'home';
    renderShell();
  };
  app.querySelector('#logo').onclick = () => chooseLogo();
  app.querySelector('#go-home').onclick = goHome;
  const home = app.querySelector('#btn-home');
  if (home) home.onclick = goHome;
  const btnNew = app.querySelector('#btn-new');
  if (btnNew) btnNew.onclick = () => openNewForm();

  if (state.page === 'home') {
    for (const circle of app.querySelectorAll('.circle[data-go]')) {
      circle.onclick = () => openPage(circle.dataset.go);
    }
  } else {
    startLoad();
  }
  chequeEntryDrawn();
  sessionEntryDrawn();
  backupLineDrawn().catch((err) => console.error(err));
  partyEntryDrawn();
  productsEntryDrawn();
  firmEntryDrawn();
  paymentsEntryDrawn();
}

export function openPage(key) {
  state.page = key;
  state.filter = '';
  renderShell();
}

// One circle for each page of the table that has one, in the table's order.
function homeScreen() {
  const circled = Object.values(PAGES).filter((page) => page.circle);
  return html`<div class="home"><div class="home-title"><h1>${APP_TITLE}</h1><p>یکی از بخش‌ها را انتخاب کنید</p></div><div class="circles">${circled.map(
    ({ key, circle: c }) => html`<button type="button" class="circle ${c.cls}" data-go="${key}">${trusted(icon(c.icon))}<span>${c.label}</span></button>`,
  )}</div></div>`;
}

export function renderPageBody() {
  const page = pageOf(state.page);
  return page ? page.body() : homeScreen();
}

export function newButtonLabel() {
  return pageOf(state.page)?.newLabel ?? 'جدید';
}

export function openNewForm() {
  return pageOf(state.page)?.openNew();
}

export async function loadPage() {
  const page = pageOf(state.page);
  if (!page) return;
  await page.load();
  chequeEntryDrawn();
  partyEntryDrawn();
  productsEntryDrawn();
  firmEntryDrawn();
  paymentsEntryDrawn();
  // Only the list pages put a live filter box in the main area.
  const box = document.querySelector('#main #live-filter');
  if (box && page.filter) {
    // Set only after the load, and as a property so that it replaces any earlier handler.
    box.oninput = () => {
      state.filter = box.value.trim();
      page.filter();
    };
  }
}

function storeLogo(url) {
  try {
    globalThis.localStorage.setItem(LOGO_KEY, url);
    return true;
  } catch {
    return false;
  }
}

// The open chooser's input, held so that it is not collected while the dialog is up.
let pendingChooser = null;

export function chooseLogo() {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = 'image/*';
  pendingChooser = input;
  input.onchange = () => {
    if (pendingChooser === input) pendingChooser = null;
    const file = input.files && input.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      const url = reader.result;
      if (typeof url !== 'string' || !url) return;
      state.logo = url;
      const kept = storeLogo(url);
      renderShell();
      if (kept) showToast('لوگو تنظیم شد', 'success');
      else showToast(LOGO_NOT_KEPT, 'error');
    };
    // An unreadable file changes nothing.
    reader.readAsDataURL(file);
  };
  input.click();
  return input;
}
