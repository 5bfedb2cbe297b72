// Draws the page in view again after a dialog saved or a row was deleted. Dialogs and list
// rows sit below the page table, so the shell registers the reload when it starts and they
// call it through here; nothing below the shell imports the shell.
let reloader = null;

export function setReloader(fn) {
  reloader = typeof fn === 'function' ? fn : null;
}

// Callers never wait for the reload; a stray failure must not surface as an unhandled rejection.
export function reloadPage() {
  if (!reloader) return;
  try {
    Promise.resolve(reloader()).catch((err) => console.error(err));
  } catch (err) {
    console.error(err);
  }
}
