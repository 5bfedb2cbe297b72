import { afterEach, describe, expect, it, vi } from 'vitest';
import * as host from '../src/host.js';

const OPS = ['GetAppInfo', 'CheckForUpdate', 'ListInvoices', 'ListReceipts', 'GetReport', 'GetRecord', 'DeleteRecord',
  'CreateInvoice', 'CreateSale', 'UpdateRecord', 'CreateReceipt', 'CalculateShares', 'ExportExcel'];

afterEach(() => {
  delete window.App;
});

describe('host call layer', () => {
  it('has one function per operation the page uses, and none for the others', () => {
    expect(Object.keys(host).sort()).toEqual([...OPS].sort());
  });

  it('passes the arguments in order and yields the result', async () => {
    window.App = { GetRecord: vi.fn(async () => ({ success: true, data: { id: 3 } })) };
    await expect(host.GetRecord('sale', 3)).resolves.toEqual({ success: true, data: { id: 3 } });
    expect(window.App.GetRecord).toHaveBeenCalledWith('sale', 3);
  });

  it.each([
    ['no host object', undefined],
    ['the operation missing', {}],
    ['the operation not a function', { GetAppInfo: 1 }],
    ['the operation throwing', { GetAppInfo: () => { throw new Error('boom'); } }],
    ['the operation rejecting', { GetAppInfo: () => Promise.reject(new Error('no')) }],
  ])('rejects with %s', async (_, app) => {
    if (app) window.App = app;
    await expect(host.GetAppInfo()).rejects.toThrow();
  });
});
