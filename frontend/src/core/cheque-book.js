// The cheques of a server that follows them, held for the run: the last list it gave, and who
// wants to hear when that changes. Whether the server follows them at all is what its sign-in
// listed (`cheques`, core/features.js); until then nothing of the cheque desk shows and the
// list is asked for only with a sign-in, unless an earlier run's sign-in listed it (then the
// program signs in at start, so the reminder shows).
import { ListCheques } from './host.js';
import { featuresKnown, hasFeature, onFeaturesLearnt } from './features.js';

const REMEMBER_KEY = 'qx_cheques';
// A list older than this is asked for again when the home screen is drawn.
export const FRESH_MS = 5 * 60 * 1000;

let list = [];
let fetchedAt = 0;
let inFlight = null;
const listeners = new Set();

export const chequesFollowed = () => hasFeature('cheques');

// The list holds both kinds where the server keeps payments: the received cheques are the
// cheque page's first view, the firm's own (direction "issued") a tab of their own. Split once
// per list; a list with no issued cheque is itself the received list.
let split = { of: null, received: [], issued: [] };
function splitOf(all) {
  if (split.of !== all) {
    const issued = all.filter((c) => c?.direction === 'issued');
    split = { of: all, issued, received: issued.length ? all.filter((c) => c?.direction !== 'issued') : all };
  }
  return split;
}
export const chequeList = () => splitOf(list).received;
export const issuedChequeList = () => splitOf(list).issued;
export const chequesLoaded = () => fetchedAt > 0;
export const chequesFresh = (now = Date.now()) => chequesFollowed() && now - fetchedAt < FRESH_MS;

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

// Whether an earlier run's sign-in listed cheques.
export function followedBefore() {
  try {
    return storage()?.getItem(REMEMBER_KEY) === '1';
  } catch {
    return false;
  }
}

function remember(followed) {
  try {
    if (followed) storage()?.setItem(REMEMBER_KEY, '1');
    else storage()?.removeItem(REMEMBER_KEY);
  } catch {
    // not kept: the next run finds out at its sign-in
  }
}

// A sign-in said what the server offers: the desk shows or goes, and its list is asked for.
onFeaturesLearnt(() => {
  remember(chequesFollowed());
  changed();
  if (chequesFollowed() && !chequesLoaded()) refreshCheques().catch(() => {});
});

// Asks the server for its cheques; resolves to whether a list came. `prompt`: whether a
// refusal for want of a session may ask for a sign-in; before any sign-in only such a call is
// made (its sign-in tells whether the server follows cheques). Calls made while one is out
// share it; one that may prompt, made while a quiet one is out, asks again after it when that
// one got nothing.
let inFlightPrompts = false;
export function refreshCheques({ prompt = false } = {}) {
  if (featuresKnown() ? !chequesFollowed() : !prompt) return Promise.resolve(false);
  if (!inFlight) {
    inFlightPrompts = prompt;
    share(ask(prompt));
  } else if (prompt && !inFlightPrompts) {
    inFlightPrompts = true;
    share(inFlight.then((got) => got || ask(true)));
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
    return false; // no such call on this host, or it failed: what was known stands
  }
  if (!chequesFollowed() || result?.success !== true || !Array.isArray(result.data)) return false;
  list = result.data;
  fetchedAt = Date.now();
  changed();
  return true;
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
  list = [];
  fetchedAt = 0;
  inFlight = null;
}
