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

  it('offers no postponing for a mandatory update', async () => {
    hostAnswering(async () => available({ mandatory: true }));
    await checkForUpdateNotice();
    expect(modals().querySelector('#skip')).toBeNull();
    expect(modals().querySelector('#upd')).not.toBeNull();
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

describe('the Update button', () => {
  let finish;
  let progress;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="app"><main id="main"></main><div id="modals"></div></div>';
    progress = { received: 0, total: 0, running: true };
    window.App = {
      CheckForUpdate: vi.fn(async () => available()),
      DownloadUpdate: vi.fn(() => new Promise((resolve) => (finish = resolve))),
      UpdateProgress: vi.fn(async () => progress),
    };
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.App;
  });

  const state = () => modals().querySelector('#upd-state');
  const bar = () => modals().querySelector('#upd-bar');
  const start = async () => {
    await checkForUpdateNotice();
    modals().querySelector('#upd').click();
    await vi.advanceTimersByTimeAsync(0);
  };

  it('shows the download as it goes: a share of the size given, or megabytes without one', async () => {
    await start();
    expect(window.App.DownloadUpdate).toHaveBeenCalledTimes(1);
    expect(modals().querySelector('#upd').disabled).toBe(true);
    expect(modals().querySelector('#skip').disabled).toBe(true);
    expect(bar().classList.contains('hidden')).toBe(false);
    progress = { received: 3 * 1024 * 1024 + 300 * 1024, total: 0, running: true };
    await vi.advanceTimersByTimeAsync(300);
    expect(state().textContent).toBe('در حال دریافت نسخه جدید: ۳.۳ مگابایت');
    expect(bar().hasAttribute('value')).toBe(false);
    progress = { received: 450, total: 1000, running: true };
    await vi.advanceTimersByTimeAsync(300);
    expect(state().textContent).toBe('در حال دریافت نسخه جدید: ۴۵٪');
    expect([bar().value, bar().max]).toEqual([450, 1000]);
    finish({ success: true, message: 'نسخه جدید دریافت و بررسی شد؛ نصب آن آغاز شد' });
    await vi.advanceTimersByTimeAsync(0);
    expect(modals().childElementCount).toBe(0);
    const toast = document.querySelector('body > .toast');
    expect(toast.textContent).toBe('نسخه جدید دریافت و بررسی شد؛ نصب آن آغاز شد');
    // Polling stops with the answer.
    const polls = window.App.UpdateProgress.mock.calls.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(window.App.UpdateProgress.mock.calls.length).toBe(polls);
  });

  it.each([
    ['a refusal', async () => ({ success: false, message: 'کد بررسی فایل دریافت‌شده با کد اعلام‌شده یکی نیست؛ فایل پاک شد و اجرا نشد' }),
      'کد بررسی فایل دریافت‌شده با کد اعلام‌شده یکی نیست؛ فایل پاک شد و اجرا نشد'],
    ['a call that cannot be made', () => Promise.reject(new Error('gone')), 'دریافت نسخه جدید ممکن نشد'],
    ['a failure without a message', async () => ({ success: false }), 'دریافت نسخه جدید ممکن نشد'],
  ])('keeps the notice open and says why after %s; Update can be pressed again', async (_, answer, text) => {
    window.App.DownloadUpdate = vi.fn(answer);
    await start();
    await vi.advanceTimersByTimeAsync(0);
    expect(modals().querySelector('.modal.sm')).not.toBeNull();
    expect(state().textContent).toBe(text);
    expect(state().classList.contains('err')).toBe(true);
    expect(bar().classList.contains('hidden')).toBe(true);
    expect(modals().querySelector('#upd').disabled).toBe(false);
    expect(modals().querySelector('#skip').disabled).toBe(false);
    expect(document.querySelector('.toast')).toBeNull();
  });
});
