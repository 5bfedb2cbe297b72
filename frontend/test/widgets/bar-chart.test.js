import { describe, expect, it } from 'vitest';
import { barChartSvg, compactAmount, niceStep } from '../../src/widgets/bar-chart.js';

describe('value axis', () => {
  it.each([
    [0, 1],
    [4, 1],
    [1_250_000, 500_000],
    [9_000_000_000, 2_500_000_000],
    [101, 50],
  ])('niceStep(%d) = %d', (max, step) => expect(niceStep(max)).toBe(step));

  it.each([
    [0, '۰'],
    [750, '۷۵۰'],
    [250_000, '۲۵۰ هزار'],
    [2_500_000, '۲٫۵ میلیون'],
    [1_000_000_000, '۱ میلیارد'],
    [7_500_000_000_000, '۷٫۵ هزار میلیارد'],
  ])('compactAmount(%d) = %s', (value, text) => expect(compactAmount(value)).toBe(text));
});

describe('barChartSvg', () => {
  const chart = (groups, width = 640) => {
    const holder = document.createElement('div');
    holder.innerHTML = String(
      barChartSvg({
        groups: Array.from({ length: groups }, (_, i) => ({ label: `m${i}`, sublabel: '', values: [i, 1], tips: ['a', 'b'] })),
        series: [
          { label: 'x', colour: '#111111' },
          { label: 'y', colour: '#222222' },
        ],
        width,
        height: 150,
        label: 'chart',
      }),
    );
    return holder.querySelector('svg');
  };

  it('fills the width it is given while the groups fit, and grows past it when they do not', () => {
    expect(chart(6).getAttribute('width')).toBe('640');
    const wide = Number(chart(100).getAttribute('width'));
    expect(wide).toBeGreaterThan(100 * 17);
    expect(chart(100).querySelectorAll('rect.bar')).toHaveLength(200);
  });
});
