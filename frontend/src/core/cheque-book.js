// The cheques of a server that follows them, held for the run: whether the server answers the
// cheque list at all, the last list it gave, and who wants to hear when that changes. Nothing
// of the cheque desk shows until the server has answered the list; a server that refuses it
// is not asked again in the run, unless an earlier run saw it answer (then a refusal may be a
// passing failure and it is asked again at the next occasion).
import { ListCheques } from './host.js';
import { loginRequired } from './signin.js';

const REMEMBER_KEY = 'qx_cheques';
// A list older than this is asked for again when the home screen is drawn.
export const FRESH_MS = 5 * 60 * 1000;

let followed = null; // null until the server answered; then true or false
let list = [];
let fetchedAt = 0;
let inFlight = null;
const listeners = new Set();

export const chequesFollowed = () => followed === true;
export const chequeList = () => list;
export const chequesLoaded = () => fetchedAt > 0;
export const chequesFresh = (now = Date.now()) => followed === true && now - fetchedAt < FRESH_MS;

// `fn()` after every change of the list or of whether cheques are followed.
export function onChequesChanged(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function changed() {
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch (err) {
      console.error(err);
    }
  }
}

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// Whether an earlier run saw this server answer the cheque list.
export function followedBefore() {
  try {
    return storage()?.getItem(REMEMBER_KEY) === '1';
  } catch {
    return false;
  }
}

function remember() {
  try {
    storage()?.setItem(REMEMBER_KEY, '1');
  } catch {
    // not kept: the next run finds out again
  }
}

// Asks the server for its cheques; the answer says whether it follows them. `prompt`: whether
// a refusal for want of a session may ask for a sign-in. Calls made while one is out share it;
// one that may prompt, made while a quiet one is out, asks again after it when that one could
// not tell.
let inFlightPrompts = false;
export function refreshCheques({ prompt = false } = {}) {
  if (followed === false) return Promise.resolve(false);
  if (!inFlight) {
    inFlightPrompts = prompt;
    share(ask(prompt));
  } else if (prompt && !inFlightPrompts) {
    inFlightPrompts = true;
    share(inFlight.then(() => (followed === null ? ask(true) : followed)));
  }
  return inFlight;
}

function share(asking) {
  const shared = asking.finally(() => {
    if (inFlight === shared) inFlight = null;
  });
  inFlight = shared;
}

async function ask(prompt) {
  let result;
  try {
    result = await ListCheques({}, { prompt });
  } catch {
    if (followed === true) return true; // a call that failed; what was known stands
    followed = false; // no such call on this host
    changed();
    return false;
  }
  if (result?.success === true && Array.isArray(result.data)) {
    followed = true;
    list = result.data;
    fetchedAt = Date.now();
    remember();
    changed();
    return true;
  }
  if (loginRequired(result) || followed === true || followedBefore()) return followed === true;
  followed = false;
  changed();
  return false;
}

// A cheque as the server answered it after a change: it takes its old place in a new list
// (lists are replaced whole, never changed in place).
export function putCheque(cheque) {
  if (!cheque || typeof cheque !== 'object') return;
  const at = list.findIndex((c) => c?.id === cheque.id);
  if (at < 0) return;
  list = list.slice();
  list[at] = cheque;
  changed();
}

// For tests: forget what the server answered (who listens stays).
export function resetChequeBook() {
  followed = null;
  list = [];
  fetchedAt = 0;
  inFlight = null;
}
