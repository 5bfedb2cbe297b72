// The host call layer: one async function per App operation. A call rejects when the host
// object or the operation is missing, so in a plain browser the page runs "offline".
// Operations that reach the accounting server go through the sign-in gate: an answer that
// asks for a sign-in waits for one and the call is sent again (see signin.js).
import { withSignIn } from './signin.js';

function call(op, ...args) {
  const app = globalThis.window?.App;
  if (!app || typeof app[op] !== 'function') {
    return Promise.reject(new Error(`host operation ${op} is not available`));
  }
  try {
    return Promise.resolve(app[op](...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// An argument given as a function is worked out at each sending: a call sent again after a
// sign-in asks with what that sign-in taught (a list asks for a window once the server's
// features list `windows`).
const serverCall = (op, ...args) => withSignIn(() => call(op, ...args.map((a) => (typeof a === 'function' ? a() : a))));

export const GetAppInfo = () => call('GetAppInfo');
export const CheckForUpdate = () => call('CheckForUpdate');
export const DownloadUpdate = () => call('DownloadUpdate');
export const UpdateProgress = () => call('UpdateProgress');
export const Login = (username, password) => call('Login', username, password);
// Not through the sign-in gate: a session already gone must not ask for one to end it.
export const Logout = () => call('Logout');
export const ListInvoices = (filter) => serverCall('ListInvoices', filter);
export const ListReceipts = (filter) => serverCall('ListReceipts', filter);
export const GetReport = (filter) => serverCall('GetReport', filter);
export const GetRecord = (entity, id) => serverCall('GetRecord', entity, id);
// The version goes only when the page has one, so a call without it is the two-argument call.
export const DeleteRecord = (entity, id, version) =>
  version === undefined ? serverCall('DeleteRecord', entity, id) : serverCall('DeleteRecord', entity, id, version);
export const CreateInvoice = (payload) => serverCall('CreateInvoice', payload);
export const CreateSale = (payload) => serverCall('CreateSale', payload);
export const UpdateRecord = (entity, payload) => serverCall('UpdateRecord', entity, payload);
export const CreateReceipt = (payload) => serverCall('CreateReceipt', payload);
export const GetHistory = (entity, id) => serverCall('GetHistory', entity, id);
export const ListDeleted = (entity) => serverCall('ListDeleted', entity);
export const RestoreRecord = (entity, id) => serverCall('RestoreRecord', entity, id);
// `prompt: false` hands a refusal for want of a session back instead of asking for a sign-in:
// for the list's refreshes that nobody asked for (a new day, an old list on the home screen).
export const ListCheques = (filter, { prompt = true } = {}) =>
  prompt ? serverCall('ListCheques', filter) : call('ListCheques', filter);
export const UpdateCheque = (payload) => serverCall('UpdateCheque', payload);
export const ListSaleBalances = (filter) => serverCall('ListSaleBalances', filter);
export const CreatePayment = (payload) => serverCall('CreatePayment', payload);
export const ListPayments = (filter) => serverCall('ListPayments', filter);
export const ListPurchaseBalances = (filter) => serverCall('ListPurchaseBalances', filter);
// The home screen asks with `prompt: false`: a line nobody asked for never opens the sign-in.
export const GetPeriods = ({ prompt = true } = {}) => (prompt ? serverCall('GetPeriods') : call('GetPeriods'));
export const ClosePeriod = (through) => serverCall('ClosePeriod', through);
export const ConfirmClose = (through) => serverCall('ConfirmClose', through);
export const ReopenPeriod = (through) => serverCall('ReopenPeriod', through);
export const ConfirmReopen = (through) => serverCall('ConfirmReopen', through);
export const CancelPending = () => serverCall('CancelPending');
export const GetBackupStatus = ({ prompt = true } = {}) =>
  prompt ? serverCall('GetBackupStatus') : call('GetBackupStatus');
export const CreateParty = (payload) => serverCall('CreateParty', payload);
export const ListParties = (filter, { prompt = true } = {}) =>
  prompt ? serverCall('ListParties', filter) : call('ListParties', filter);
export const GetStatement = (payload) => serverCall('GetStatement', payload);
// The home screen's line asks with `prompt: false`, as the backup line does: a line nobody asked for
// never opens the sign-in (after a sign-out, say).
export const ListPartyBalances = (payload, { prompt = true } = {}) =>
  prompt ? serverCall('ListPartyBalances', payload) : call('ListPartyBalances', payload);
export const CreateProduct = (payload) => serverCall('CreateProduct', payload);
export const ListProducts = (payload) => serverCall('ListProducts', payload);
export const GetStock = (payload) => serverCall('GetStock', payload);
export const GetProductCard = (payload) => serverCall('GetProductCard', payload);
export const GetMargins = (payload) => serverCall('GetMargins', payload);
export const ListUnmatchedProducts = (payload) => serverCall('ListUnmatchedProducts', payload);
export const LinkProductName = (payload) => serverCall('LinkProductName', payload);
export const GetFirm = () => serverCall('GetFirm');
export const UpdateFirm = (payload) => serverCall('UpdateFirm', payload);
export const GetVat = (payload) => serverCall('GetVat', payload);
export const CalculateShares = (amount) => call('CalculateShares', amount);
// The print window's document of a sales invoice saved as a PDF and opened (not a server call).
export const SaveInvoicePdf = (html, invoiceNo, paper) => call('SaveInvoicePdf', html, invoiceNo, paper);
// `vat` (the seasons' VAT table under the total) and `lines` (the report's own sums under the
// total) go only when given, so every other export is the call it always was.
export const ExportExcel = (rows, title, period, vat, lines) => {
  if (lines !== undefined) return call('ExportExcel', rows, title, period, vat ?? null, lines);
  return vat === undefined ? call('ExportExcel', rows, title, period) : call('ExportExcel', rows, title, period, vat);
};
