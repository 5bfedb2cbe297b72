// The page's single state object. Every part of the page reads and writes it directly.
export const LOGO_KEY = 'qx_logo';

function storedLogo() {
  try {
    return globalThis.localStorage?.getItem(LOGO_KEY) || null;
  } catch {
    return null;
  }
}

export const state = {
  page: 'home', // "home" | "invoice" | "receipt" | "sales" | "report" | "cheques" | "products" | "payments"
  logo: storedLogo(), // data URL or null
  inv: [], // purchase invoices, as the last load returned them
  rec: [], // receipts
  sale: [], // sales invoices
  pay: [], // payments to suppliers, where the server keeps them
  filter: '', // live filter text, trimmed
  _rep: undefined, // report rows of the last successful build
  _repPeriod: undefined, // the period those rows cover (pages/report-period.js)
  chequeView: 'cheques', // the cheque page's view: "cheques" | "balances" | "issued"
  chequeGroup: 'all', // its quick filter (core/cheques.js GROUPS)
  issuedGroup: 'all', // the issued cheques' quick filter (core/issued-cheques.js ISSUED_GROUPS)
  partyView: 'list', // the parties page's view: "list" | "statement" | "aging"
  partySort: undefined, // its list's order: { column, direction }
  statementParty: undefined, // the party whose statement was last shown
  productView: 'products', // the products page's view: "products" | "names"
  productSort: { key: 'name', dir: 'asc' }, // its list's order
};
