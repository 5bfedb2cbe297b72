// Invoice dialog. Placeholder until the dialog lands.
export function openInvoiceForm() {}
