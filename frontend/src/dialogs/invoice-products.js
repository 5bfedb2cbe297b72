// What the invoice dialog does with products, on a server that keeps them (the sign-in listed
// `products`); against any other it does nothing, and the dialog is the specified one. Each
// line's name field gets the product chooser (widgets/product-chooser.js); a saved line names
// its product; a sale that would take a product below zero asks first, naming what is on hand.
import { hasFeature } from '../core/features.js';
import { html, isolated, setHtml } from '../core/html.js';
import { formatAmount } from '../core/digits.js';
import { modalContainer } from '../core/ui.js';
import { productById, refreshStock, shortfalls, stockLoaded } from '../core/stock.js';
import { attachProductChooser, chosenProductId } from '../widgets/product-chooser.js';

export const productsKept = () => hasFeature('products');

// When the dialog opens: what is on hand now, for the chooser and the check.
export function dialogOpened() {
  if (productsKept()) refreshStock().catch(() => {});
}

export function attachLineProduct(nameField, productId) {
  if (!productsKept()) return;
  if (productId !== null && productId !== undefined) nameField.dataset.productId = String(productId);
  attachProductChooser(nameField);
}

// The line's product for the payload: {} when products are not kept, so the line is as specified.
export function lineProduct(nameField) {
  return productsKept() ? { product_id: chosenProductId(nameField) } : {};
}

// The sale with each line that names a product carrying that product's code and unit, for the
// printed form's columns; the stock is asked again when it does not hold a line's product. As
// it was without products.
export async function withProductDetails(sale) {
  const lines = Array.isArray(sale?.lines) ? sale.lines : null;
  if (!productsKept() || !lines) return sale;
  const named = lines.filter((l) => l?.product_id !== null && l?.product_id !== undefined);
  if (!named.length) return sale;
  if (!stockLoaded() || named.some((l) => !productById(l.product_id))) await refreshStock().catch(() => {});
  return {
    ...sale,
    lines: lines.map((l) => {
      const p = l?.product_id !== null && l?.product_id !== undefined ? productById(l.product_id) : null;
      return p ? { ...l, code: p.code || l.code, unit: p.unit || l.unit } : l;
    }),
  };
}

const qtyText = (q) => formatAmount(Math.round(q * 1000) / 1000);

// True when the sale may go on: nothing goes below zero, or the user said so.
export function confirmStock(kind, lines, beforeLines) {
  if (!productsKept() || kind !== 'sale') return Promise.resolve(true);
  const short = shortfalls(lines, beforeLines);
  if (!short.length) return Promise.resolve(true);
  const box = modalContainer();
  if (!box) return Promise.resolve(true);
  return new Promise((resolve) => {
    const layer = document.createElement('div');
    layer.className = 'overlay';
    layer.id = 'stock-ask';
    setHtml(layer, html`<div class="modal sm" role="alertdialog" aria-labelledby="stock-ask-h">
<div class="modal-h"><span id="stock-ask-h">موجودی کافی نیست</span></div>
<div class="modal-b"><p>این فروش موجودی این کالاها را منفی می‌کند:</p><ul class="stock-short">${short.map(
      (s) => html`<li><b>${isolated(s.name)}</b>: موجودی ${qtyText(s.onHand)} ${s.unit || ''}، فروش ${qtyText(s.qty)}</li>`,
    )}</ul><p>با این حال ثبت شود؟</p></div>
<div class="modal-f"><button class="btn btn-p" id="stock-yes" type="button">ثبت با موجودی منفی</button><button class="btn btn-g" id="stock-no" type="button">بازگشت</button></div>
</div>`);
    box.appendChild(layer);
    const done = (yes) => {
      layer.remove();
      resolve(yes);
    };
    layer.querySelector('#stock-yes').onclick = () => done(true);
    layer.querySelector('#stock-no').onclick = () => done(false);
    layer.querySelector('#stock-no').focus();
  });
}
