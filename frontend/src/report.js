// Report page. Placeholder until the report page lands.
import { html } from './html.js';

export function reportPageBody() {
  return html``;
}
export async function wireReportPage() {}
export async function exportReport() {}
