// Keys typed into the real window as a user types them: each goes to whatever has focus; and a
// day counted from today as the page writes dates.
import { sleep } from './harness.mjs';
import { gregorianToJalali, jalaliDateText } from '../../../frontend/src/core/jalali.js';

// WebDriver's codes of the named keys.
const KEY = { Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C', Control: '\uE009', Shift: '\uE008' };

// `appOf()` gives the running program (it is started after the module is read).
export function keyboardOf(appOf) {
  const send = (actions) => appOf().cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  return {
    // "Control+s": the keys held down in order and let go in reverse.
    async press(name) {
      const keys = name.split('+').map((k) => KEY[k] ?? k);
      await send([...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))]);
      await sleep(30);
    },
    async typeText(text) {
      await send([...text].flatMap((ch) => [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }]));
      await sleep(30);
    },
  };
}

// The date `days` from today, as the page's date text.
export function dayText(days) {
  const d = new Date(Date.now() + days * 86400000);
  return jalaliDateText(...gregorianToJalali(d.getFullYear(), d.getMonth() + 1, d.getDate()));
}
