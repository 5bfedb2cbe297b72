// The table of pages: everything the shell needs to know about a page, keyed by the page's key
// (the value of state.page). The shell draws the home circles, the header's New button, the
// page body and its loading from here, and the record lists take their page's entry.
import { listPageFrame, loadInvoices, loadPayments, loadReceipts, loadSales, applyLiveFilter } from './lists.js';
import { reportPageBody, wireReportPage, exportReport } from './report.js';
import { openInvoiceForm } from '../dialogs/invoice-dialog.js';
import { openReceiptForm } from '../dialogs/receipt-dialog.js';
import { openPaymentForm } from '../dialogs/payment-dialog.js';
import { SHARE_LABELS } from '../core/texts.js';
import { paymentsOn } from '../core/receipt-money.js';
import { offerDeleted } from './deleted-offer.js';
import { offerListOutput } from './list-output.js';
import { chequePageBody, loadChequePage, filterChequePage, exportChequePage } from './cheques.js';
import { partiesPageBody, loadPartiesPage, filterPartiesPage, openNewParty } from './parties.js';
import { productsPageBody, loadProductsPage, filterProductsPage, confirmProductDelete } from './products.js';
import { openProductDialog } from '../dialogs/product-dialog.js';

// A record list page: its frame, loading and live filter are the list module's.
function listPage(key, fields, loader) {
  const page = {
    key,
    ...fields,
    body: () => listPageFrame(page.title, page.subtitle, page.columns, page.columns.length),
    load: () =>
      loader(page).then(() => {
        offerDeleted(page);
        offerListOutput(page);
      }),
    filter: () => applyLiveFilter(page),
  };
  // A page whose columns follow what the server offers reads them as it draws.
  if (fields.columnsNow) Object.defineProperty(page, 'columns', { get: fields.columnsNow, enumerable: true });
  return page;
}

const PURCHASE_COLUMNS = ['شماره فاکتور', 'تاریخ', 'شماره سفارش', 'مبلغ کل (ریال)', 'عملیات'];
const PURCHASE_PAID_COLUMNS = ['شماره فاکتور', 'تاریخ', 'شماره سفارش', 'مبلغ کل (ریال)', 'مانده (ریال)', 'عملیات'];
const RECEIPT_COLUMNS = ['تاریخ', 'مبلغ کل', 'نقدی', 'غیرنقدی', ...SHARE_LABELS, 'عملیات'];
// Where the server keeps payments, each receipt names its sales invoice and what it still owes.
const RECEIPT_PAID_COLUMNS = ['تاریخ', 'فاکتور فروش', 'ماندهٔ فاکتور', 'مبلغ کل', 'نقدی', 'غیرنقدی', ...SHARE_LABELS, 'عملیات'];

// In the order of the home screen's circles. Each entry: `circle` (class, icon and label on the
// home screen; a page without one is reached otherwise), `newLabel` (the header's New button) and `openNew`, `body` and `load`; list
// pages add `title`, `subtitle`, `columns`, the `entity` their rows act on, the `cache` field
// of state that holds their records, `edit` (opens a record's dialog) and `filter`.
export const PAGES = {
  invoice: listPage(
    'invoice',
    {
      circle: { cls: 'c1', icon: 'inv', label: 'فاکتور خرید' },
      title: 'فاکتور خرید',
      subtitle: 'فاکتورهای خرید ثبت‌شده',
      // What each purchase still owes, where the server keeps payments.
      columnsNow: () => (paymentsOn() ? PURCHASE_PAID_COLUMNS : PURCHASE_COLUMNS),
      entity: 'invoice',
      cache: 'inv',
      newLabel: 'صدور فاکتور خرید',
      openNew: () => openInvoiceForm('buy'),
      edit: (record) => openInvoiceForm('buy', record),
    },
    loadInvoices,
  ),
  receipt: listPage(
    'receipt',
    {
      circle: { cls: 'c2', icon: 'rec', label: 'دریافتی' },
      title: 'دریافتی‌ها',
      subtitle: 'نقدی و چک',
      columnsNow: () => (paymentsOn() ? RECEIPT_PAID_COLUMNS : RECEIPT_COLUMNS),
      entity: 'receipt',
      cache: 'rec',
      newLabel: 'ثبت دریافتی',
      openNew: () => openReceiptForm(),
      edit: (record) => openReceiptForm(record),
    },
    loadReceipts,
  ),
  // No circle: reached from the header's button, once the server's sign-in listed payments
  // (pages/payments-entry.js).
  payments: listPage(
    'payments',
    {
      title: 'پرداختی‌ها',
      subtitle: 'پرداخت به فروشندگان، نقدی و با چک‌های شرکت',
      columns: ['تاریخ', 'فاکتور خرید', 'مبلغ کل', 'نقدی', 'چک', 'ماندهٔ فاکتور', 'عملیات'],
      entity: 'payment',
      cache: 'pay',
      newLabel: 'ثبت پرداختی',
      openNew: () => openPaymentForm(),
      edit: (record) => openPaymentForm(record),
    },
    (page) => loadPayments(page),
  ),
  sales: listPage(
    'sales',
    {
      circle: { cls: 'c3', icon: 'sale', label: 'فاکتور فروش' },
      title: 'فاکتور فروش',
      subtitle: 'فروش به ژوبانی',
      columns: ['تاریخ', 'مبلغ کل (ریال)', 'توضیحات', 'عملیات'],
      entity: 'sale',
      cache: 'sale',
      newLabel: 'صدور فاکتور فروش',
      openNew: () => openInvoiceForm('sale'),
      edit: (record) => openInvoiceForm('sale', record),
    },
    loadSales,
  ),
  report: {
    key: 'report',
    circle: { cls: 'c4', icon: 'rep', label: 'گزارش' },
    newLabel: 'خروجی اکسل',
    openNew: () => exportReport(),
    body: () => reportPageBody(),
    load: () => wireReportPage(),
  },
  // No circle: reached from the header and the home screen's cheque card, once the server's
  // sign-in listed cheques (pages/cheque-entry.js).
  cheques: {
    key: 'cheques',
    newLabel: 'خروجی اکسل',
    openNew: () => exportChequePage(),
    body: () => chequePageBody(),
    load: () => loadChequePage(),
    filter: () => filterChequePage(),
  },
  // No circle either: reached from the header and the home screen once the server's sign-in
  // listed parties (pages/party-entry.js).
  parties: {
    key: 'parties',
    newLabel: 'طرف حساب جدید',
    openNew: () => openNewParty(),
    body: () => partiesPageBody(),
    load: () => loadPartiesPage(),
    filter: () => filterPartiesPage(),
  },
  // No circle: reached from the header's button, once the server's sign-in listed products
  // (pages/products-entry.js).
  products: {
    key: 'products',
    newLabel: 'کالای تازه',
    openNew: () => openProductDialog(null, { onDelete: confirmProductDelete }),
    body: () => productsPageBody(),
    load: () => loadProductsPage(),
    filter: () => filterProductsPage(),
  },
};

// The entry of a page key, or null for the home screen and any key not in the table.
export function pageOf(key) {
  return typeof key === 'string' && Object.hasOwn(PAGES, key) ? PAGES[key] : null;
}
