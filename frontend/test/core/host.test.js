import { afterEach, describe, expect, it, vi } from 'vitest';
import * as host from '../../src/core/host.js';
import { setSignInPrompt } from '../../src/core/signin.js';

// The arguments each operation is called with here; the host's own list of operations holds
// host.js's calls to it (tests/host/app/bindings_test.cpp).
const ARGS = {
  GetAppInfo: [], CheckForUpdate: [], DownloadUpdate: [], UpdateProgress: [], Login: ['ali', 'pw'], Logout: [], ListInvoices: [{}], ListReceipts: [{}], GetReport: [{ from: 'a' }],
  GetRecord: ['sale', 2], DeleteRecord: ['invoice', 3], CreateInvoice: [{ n: 1 }], CreateSale: [{ n: 2 }],
  UpdateRecord: ['receipt', { id: 4 }], CreateReceipt: [{ n: 3 }], CalculateShares: [100], ExportExcel: [[], 't', 'p'],
  GetHistory: ['invoice', 5], ListDeleted: ['receipt'], RestoreRecord: ['sale', 6],
  ListCheques: [{}], UpdateCheque: [{ id: 7, version: 1 }], ListSaleBalances: [{}],
  CreatePayment: [{ invoice_id: 1 }], ListPayments: [{}], ListPurchaseBalances: [{}],
  GetBackupStatus: [], GetPeriods: [], ClosePeriod: ['1404/06/31'], ConfirmClose: ['1404/06/31'],
  ReopenPeriod: ['1404/06/31'], ConfirmReopen: ['1404/06/31'], CancelPending: [],
  CreateParty: [{ name: 'p' }], ListParties: [{}], GetStatement: [{ party_id: 1 }], ListPartyBalances: [{}],
  CreateProduct: [{}], ListProducts: [{}], GetStock: [{}], GetProductCard: [{}], GetMargins: [{}], ListUnmatchedProducts: [{}], LinkProductName: [{}],
  GetFirm: [], UpdateFirm: [{ name: 'f' }], GetVat: [{}], SaveInvoicePdf: ['<p>x</p>', '12', 'A4'],
};
const OPS = Object.keys(host);

afterEach(() => {
  delete window.App;
  setSignInPrompt(null);
});

describe('host call layer', () => {
  it.each(OPS)('%s calls the host operation of its own name', async (op) => {
    const called = [];
    window.App = new Proxy({}, { get: (_, name) => async () => called.push(name) });
    await host[op](...ARGS[op]);
    expect(called).toEqual([op]);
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

describe('sign-in on refused calls', () => {
  const REFUSED = { success: false, message: 'برای ادامه وارد شوید.', login_required: true };
  const SERVER_OPS = ['ListInvoices', 'ListReceipts', 'GetReport', 'GetRecord', 'DeleteRecord', 'CreateInvoice', 'CreateSale',
    'UpdateRecord', 'CreateReceipt', 'GetHistory', 'ListDeleted', 'RestoreRecord',
    'ListCheques', 'UpdateCheque', 'ListSaleBalances', 'CreatePayment', 'ListPayments', 'ListPurchaseBalances', 'GetBackupStatus',
    'GetPeriods', 'ClosePeriod', 'ConfirmClose', 'ReopenPeriod', 'ConfirmReopen', 'CancelPending',
    'CreateParty', 'ListParties', 'GetStatement', 'ListPartyBalances', 'CreateProduct', 'ListProducts', 'GetStock', 'GetProductCard', 'GetMargins', 'ListUnmatchedProducts', 'LinkProductName',
    'GetFirm', 'UpdateFirm', 'GetVat'];

  it.each(OPS.map((op) => [op, SERVER_OPS.includes(op)]))('%s waits for a sign-in and is sent again: %s', async (op, waits) => {
    const answers = [REFUSED, { success: true, data: op }];
    window.App = { [op]: vi.fn(async () => answers.shift()) };
    const prompt = vi.fn(async () => {});
    setSignInPrompt(prompt);
    const result = await host[op](...ARGS[op]);
    expect(result).toEqual(waits ? { success: true, data: op } : REFUSED);
    expect(prompt).toHaveBeenCalledTimes(waits ? 1 : 0);
    expect(window.App[op].mock.calls).toEqual(Array(waits ? 2 : 1).fill(ARGS[op]));
  });

  it('hands the refusal to the caller when the prompt itself fails', async () => {
    window.App = { ListInvoices: vi.fn(async () => REFUSED) };
    setSignInPrompt(async () => { throw new Error('no page'); });
    await expect(host.ListInvoices({})).resolves.toEqual(REFUSED);
    expect(window.App.ListInvoices).toHaveBeenCalledTimes(1);
  });
});

