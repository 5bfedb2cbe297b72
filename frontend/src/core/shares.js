// The partners' even split of a receipt's total, as the host and the server make it: the
// second partner takes the odd rial. The page uses it when the host cannot be asked.
export function partnerShares(total) {
  const first = Math.trunc(total / 2) || 0;  // toward zero, as the host divides (never -0)
  return { zelmavi: first, darmik: total - first };
}
