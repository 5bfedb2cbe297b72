// Receipt dialog. Placeholder until the dialog lands.
export function openReceiptForm() {}
