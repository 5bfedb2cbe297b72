import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkForUpdateNotice } from '../../src/pages/update-notice.js';

// The fake host answers each call with what `answer()` gives (a promise, a value, or a throw).
function hostAnswering(answer) {
  window.App = { CheckForUpdate: vi.fn(answer) };
}

const available = (extra = {}) => ({
  available: true,
  current: '1.0.0',
  latest: '1.0.1',
  mandatory: false,
  changelog: 'fixes',
  download_url: 'https://example.invalid/setup.exe',
  ...extra,
});

const modals = () => document.getElementById('modals');

describe('checkForUpdateNotice', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="app"><main id="main"></main><div id="modals"></div></div>';
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.App;
  });

  it('shows both versions and both buttons for an optional update', async () => {
    hostAnswering(async () => available());
    await checkForUpdateNotice();
    expect(window.App.CheckForUpdate).toHaveBeenCalledTimes(1);
    const dialog = modals().querySelector('.overlay > .modal.sm');
    expect(dialog).not.toBeNull();
    expect(dialog.querySelector('.modal-h').textContent).toBe('بروزرسانی موجود است');
    expect(dialog.querySelector('.modal-h button')).toBeNull();
    const [cur, next] = dialog.querySelectorAll('.modal-b p');
    expect(cur.textContent).toBe('نسخه فعلی: 1.0.0');
    expect(cur.querySelector('b').textContent).toBe('1.0.0');
    expect(next.textContent).toBe('نسخه جدید: 1.0.1');
    expect(next.querySelector('b').textContent).toBe('1.0.1');
    expect(next.classList.contains('mt8')).toBe(true);
    const buttons = [...dialog.querySelectorAll('.modal-f button')];
    expect(buttons.map((b) => [b.id, b.className, b.textContent])).toEqual([
      ['upd', 'btn btn-p', 'بروزرسانی'],
      ['skip', 'btn btn-g', 'بعداً'],
    ]);
  });

  it('offers no postponing for a mandatory update; Update toasts and closes', async () => {
    hostAnswering(async () => available({ mandatory: true }));
    await checkForUpdateNotice();
    expect(modals().querySelector('#skip')).toBeNull();
    modals().querySelector('#upd').click();
    expect(modals().childElementCount).toBe(0);
    const toasts = document.querySelectorAll('body > .toast');
    expect(toasts).toHaveLength(1);
    expect(toasts[0].textContent).toBe('دانلود آغاز شد...');
    expect(toasts[0].className).toBe('toast');
  });

  it('closes on Later without a toast', async () => {
    hostAnswering(async () => available());
    await checkForUpdateNotice();
    modals().querySelector('#skip').click();
    expect(modals().childElementCount).toBe(0);
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('replaces a dialog that is already open', async () => {
    modals().innerHTML = '<div class="overlay"><div class="modal" id="other"></div></div>';
    hostAnswering(async () => available());
    await checkForUpdateNotice();
    expect(modals().querySelector('#other')).toBeNull();
    expect(modals().querySelectorAll('.overlay')).toHaveLength(1);
  });

  it('inserts the versions as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.pwned=1">';
    hostAnswering(async () => available({ current: evil, latest: '<b>2</b>' }));
    await checkForUpdateNotice();
    const bolds = modals().querySelectorAll('.modal-b b');
    expect(bolds[0].textContent).toBe(evil);
    expect(bolds[1].textContent).toBe('<b>2</b>');
    expect(modals().querySelector('img')).toBeNull();
    expect(bolds[1].children).toHaveLength(0);
  });

  it.each([
    ['available false', async () => ({ available: false, current: '1.0.0', latest: '1.0.0' })],
    ['a failed check', async () => ({ available: false, error: 'سرور بروزرسانی در دسترس نیست' })],
    ['available missing', async () => ({ current: '1.0.0', latest: '2.0.0' })],
    ['available not a boolean', async () => ({ available: 'true', latest: '2.0.0' })],
    ['no result', async () => null],
    ['a rejected call', () => Promise.reject(new Error('host gone'))],
    ['a host that throws', () => {
      throw new Error('bad arguments');
    }],
  ])('shows nothing for %s', async (_, answer) => {
    modals().innerHTML = '<div id="open-dialog"></div>';
    hostAnswering(answer);
    await checkForUpdateNotice();
    expect(modals().innerHTML).toBe('<div id="open-dialog"></div>');
    expect(document.querySelector('.toast')).toBeNull();
    expect(document.body.textContent).not.toContain('سرور بروزرسانی در دسترس نیست');
  });

  it('shows nothing when the host has no App object', async () => {
    await expect(checkForUpdateNotice()).resolves.toBeUndefined();
    expect(modals().childElementCount).toBe(0);
  });
});
