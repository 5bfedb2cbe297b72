import { describe, expect, it } from 'vitest';
import { escapeHtml, html, setHtml, trusted } from '../../src/core/html.js';

describe('html tag', () => {
  it.each([
    ['<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['" onclick="x', '<p>&quot; onclick=&quot;x</p>'],
    ["' `a` &amp;", '<p>&#39; &#96;a&#96; &amp;amp;</p>'],
    [0, '<p>0</p>'],
    [null, '<p></p>'],
    [undefined, '<p></p>'],
    [false, '<p></p>'],
    [['<a>', html`<b>`], '<p>&lt;a&gt;<b></p>'],
  ])('%j is inserted as text', (value, out) => {
    expect(String(html`<p>${value}</p>`)).toBe(out);
  });

  it('keeps markup built by html and marked trusted, escapes attribute values', () => {
    const inner = html`<i>${'<x>'}</i>`;
    expect(String(html`<a title="${'"><img>'}">${inner}${trusted('<svg></svg>')}</a>`)).toBe(
      '<a title="&quot;&gt;&lt;img&gt;"><i>&lt;x&gt;</i><svg></svg></a>',
    );
    expect(escapeHtml('<&>')).toBe('&lt;&amp;&gt;');
  });

  it('setHtml takes only markup from html', () => {
    const el = document.createElement('div');
    setHtml(el, html`<b>${'<i>x</i>'}</b>`);
    expect(el.querySelector('i')).toBeNull();
    expect(el.querySelector('b').textContent).toBe('<i>x</i>');
    expect(() => setHtml(el, '<i>x</i>')).toThrow(TypeError);
  });
});
