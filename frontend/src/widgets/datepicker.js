// Jalali date picker: a pop-up under a read-only field with day, month and year views.
import { html, setHtml } from '../core/html.js';
import { toPersianDigits } from '../core/digits.js';
import {
  MONTH_NAMES,
  WEEKDAY_INITIALS,
  jalaliDateText,
  jalaliMonthLength,
  jalaliToGregorian,
  todayJalali,
} from '../core/jalali.js';

const POP_WIDTH = 300;
const POP_HEIGHT = 340;
const MARGIN = 8;
const GAP = 6;

const pickCallbacks = new WeakMap(); // field → onPick
const openPops = new Map(); // pop element → its close routine

export function attachDatePicker(field, onPick) {
  field.classList.add('ltr');
  field.readOnly = true;
  field.style.cursor = 'pointer';
  if (onPick) pickCallbacks.set(field, onPick);
  else pickCallbacks.delete(field);
  field.onclick = (ev) => {
    // The opening click must not reach the document watcher of the pop-up it opens.
    ev.stopPropagation();
    closeAllDatePickers();
    openDatePicker(field);
  };
}

export function closeAllDatePickers() {
  for (const close of [...openPops.values()]) close();
  // Pop-ups not opened through this module are removed all the same.
  for (const el of document.querySelectorAll('.dp-pop')) el.remove();
}

function positive(n, fallback) {
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

// Reads the field into [year, month, day]. A month that cannot exist (stored by some other
// program) would draw a month that is not in the calendar, so such values open on today.
export function readFieldDate(value) {
  const text = value || todayJalali();
  const parts = String(text).split('/').map((p) => Number(p));
  const y = positive(parts[0], 1404);
  const m = positive(parts[1], 1);
  const d = positive(parts[2], 1);
  if (!Number.isInteger(m) || m < 1 || m > 12) {
    return todayJalali().split('/').map(Number);
  }
  return [y, m, d];
}

export function openDatePicker(field) {
  const [y, m, d] = readFieldDate(field.value);
  const st = { selY: y, selM: m, selD: d, showY: y, showM: m, view: 'day' };
  const pop = document.createElement('div');
  pop.className = 'dp-pop';

  const onDocClick = (ev) => {
    const t = ev.target;
    if (pop.contains(t) || t === field) return;
    close();
  };
  let watching = false;
  const timer = setTimeout(() => {
    if (!openPops.has(pop)) return;
    document.addEventListener('click', onDocClick);
    watching = true;
  }, 0);
  function close() {
    clearTimeout(timer);
    if (watching) document.removeEventListener('click', onDocClick);
    openPops.delete(pop);
    pop.remove();
  }
  openPops.set(pop, close);

  pop.addEventListener('click', (ev) => {
    const ctl = ev.target instanceof Element ? ev.target.closest('[data-act]') : null;
    if (!ctl || !pop.contains(ctl)) return;
    const act = ctl.dataset.act;
    if (act === 'ym' && st.view === 'year') return; // the label does nothing in the year view
    // Controls redraw or close the pop-up: their click is settled here.
    ev.stopPropagation();
    const n = Number(ctl.dataset.n);
    if (act === 'prev' || act === 'next') step(st, act === 'next' ? 1 : -1);
    else if (act === 'ym') st.view = st.view === 'day' ? 'month' : 'year';
    else if (act === 'year') {
      st.selY = st.showY = n;
      st.view = 'month';
    } else if (act === 'month') {
      st.selM = st.showM = n;
      st.selY = st.showY;
      st.view = 'day';
    } else if (act === 'day') {
      const value = jalaliDateText(st.showY, st.showM, n);
      field.value = value;
      close();
      const cb = pickCallbacks.get(field);
      if (cb) cb(value);
      return;
    }
    draw(pop, field, st);
  });

  document.body.appendChild(pop);
  draw(pop, field, st);
  return pop;
}

function step(st, dir) {
  if (st.view === 'year') st.showY += 12 * dir;
  else if (st.view === 'month') st.showY += dir;
  else {
    st.showM += dir;
    if (st.showM < 1) {
      st.showM = 12;
      st.showY -= 1;
    } else if (st.showM > 12) {
      st.showM = 1;
      st.showY += 1;
    }
  }
}

export function popupPosition(rect, windowHeight) {
  let top = rect.bottom + GAP;
  let left = rect.right - POP_WIDTH;
  if (left < MARGIN) left = MARGIN;
  if (top + POP_HEIGHT > windowHeight) top = Math.max(MARGIN, rect.top - POP_HEIGHT - GAP);
  return { top, left };
}

// Empty cells before day 1: the days from Saturday to that weekday.
export function leadingBlanks(jy, jm) {
  const [gy, gm, gd] = jalaliToGregorian(jy, jm, 1);
  const date = new Date(2000, 0, 1);
  date.setFullYear(gy, gm - 1, gd);
  return (date.getDay() + 1) % 7;
}

function head(label) {
  return html`<div class="dp-head"><button type="button" data-act="prev">‹</button><span class="ym" data-act="ym">${label}</span><button type="button" data-act="next">›</button></div>`;
}

function yearView(st) {
  const first = Math.floor(st.showY / 12) * 12;
  const years = Array.from({ length: 12 }, (_, i) => first + i);
  return html`${head(`${toPersianDigits(first)} – ${toPersianDigits(first + 11)}`)}<div class="dp-grid m3">${years.map(
    (y) => html`<button type="button" class="pick${y === st.selY ? ' sel' : ''}" data-act="year" data-n="${y}">${toPersianDigits(y)}</button>`,
  )}</div>`;
}

function monthView(st) {
  return html`${head(toPersianDigits(st.showY))}<div class="dp-grid m3">${MONTH_NAMES.map(
    (name, i) =>
      html`<button type="button" class="pick${st.showY === st.selY && i + 1 === st.selM ? ' sel' : ''}" data-act="month" data-n="${i + 1}">${name}</button>`,
  )}</div>`;
}

function dayView(st) {
  const blanks = leadingBlanks(st.showY, st.showM);
  const count = jalaliMonthLength(st.showY, st.showM);
  const marked = st.showY === st.selY && st.showM === st.selM ? st.selD : 0;
  const days = Array.from({ length: count }, (_, i) => i + 1);
  return html`${head(`${MONTH_NAMES[st.showM - 1] ?? ''} ${toPersianDigits(st.showY)}`)}<div class="dp-grid">${WEEKDAY_INITIALS.map(
    (w) => html`<div class="dn">${w}</div>`,
  )}${Array.from({ length: blanks }, () => html`<div class="blank"></div>`)}${days.map(
    (d) => html`<button type="button" class="day${d === marked ? ' sel' : ''}" data-act="day" data-n="${d}">${toPersianDigits(d)}</button>`,
  )}</div>`;
}

function draw(pop, field, st) {
  const { top, left } = popupPosition(field.getBoundingClientRect(), window.innerHeight);
  pop.style.top = `${top}px`;
  pop.style.left = `${left}px`;
  setHtml(pop, st.view === 'year' ? yearView(st) : st.view === 'month' ? monthView(st) : dayView(st));
}

