// Fixed texts shown in more than one place (header, home screen, splash, printed report).
export const APP_TITLE = 'سامانه حسابداری زلماوی - دارمیک';
export const COMPANY_LINE = 'زلماوی-دارمیک';
