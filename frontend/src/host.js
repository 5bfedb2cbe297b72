// The host call layer: one async function per App operation. A call rejects when the host
// object or the operation is missing, so in a plain browser the page runs "offline".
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

export const GetAppInfo = () => call('GetAppInfo');
export const CheckForUpdate = () => call('CheckForUpdate');
export const ListInvoices = (filter) => call('ListInvoices', filter);
export const ListReceipts = (filter) => call('ListReceipts', filter);
export const GetReport = (filter) => call('GetReport', filter);
export const GetRecord = (entity, id) => call('GetRecord', entity, id);
export const DeleteRecord = (entity, id) => call('DeleteRecord', entity, id);
export const CreateInvoice = (payload) => call('CreateInvoice', payload);
export const CreateSale = (payload) => call('CreateSale', payload);
export const UpdateRecord = (entity, payload) => call('UpdateRecord', entity, payload);
export const CreateReceipt = (payload) => call('CreateReceipt', payload);
export const CalculateShares = (amount) => call('CalculateShares', amount);
export const ExportExcel = (rows, title) => call('ExportExcel', rows, title);
