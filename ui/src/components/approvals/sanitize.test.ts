import { describe, expect, it } from 'vitest';
import { cleanEmailHtml, emailDocument, EMAIL_CSP } from './sanitize';

describe('e-mail HTML', () => {
  it.each([
    ['<p>Hi</p><script>alert(1)</script>', '<p>Hi</p>'],
    ['<meta http-equiv="refresh" content="0;url=https://x.io"><p>a</p>', '<p>a</p>'],
    ['<base href="https://evil.io/"><a href="/x">x</a>', '<a href="/x">x</a>'],
    ['<form action="https://x.io"><input name="p"></form><p>b</p>', '<p>b</p>'],
    ['<iframe src="https://x.io"></iframe><object data="x"></object><embed src="y">c', 'c'],
    ['<img src="x" onerror="alert(1)">', '<img src="x">'],
    ['<a href="javascript:alert(1)">x</a><a href=" JaVa\tscript:1">y</a>', '<a>x</a><a>y</a>'],
    ['<a href="https://x.io/a">ok</a><a href="mailto:a@x.io">m</a>', '<a href="https://x.io/a">ok</a><a href="mailto:a@x.io">m</a>'],
    ['<img src="data:image/png;base64,AAAA"><a href="data:text/html,x">d</a>', '<img src="data:image/png;base64,AAAA"><a>d</a>'],
    ['<div style="background:url(https://t.io/pixel)">t</div>', '<div>t</div>'],
    ['<svg><script>1</script><a onclick="x">s</a></svg>', '<svg><a>s</a></svg>'],
  ])('%s', (html, out) => expect(cleanEmailHtml(html)).toBe(out));

  it('keeps styles of the head and puts the policy first', () => {
    const doc = emailDocument('<html><head><style>p{color:red}</style></head><body><p>x</p></body></html>', 'dark');
    expect(doc.indexOf(EMAIL_CSP)).toBeLessThan(doc.indexOf('<style>p{color:red}</style>'));
    expect(doc).toContain('<style>p{color:red}</style><p>x</p>');
    expect(doc).toContain('content="dark"');
  });
});
