import { describe, expect, it } from 'vitest';
import { cleanEmailHtml, emailDocument, EMAIL_CSP, inertCss } from './sanitize';

describe('e-mail HTML', () => {
  it.each([
    ['<p>Hi</p><script>alert(1)</script>', '<p>Hi</p>'],
    ['<meta http-equiv="refresh" content="0;url=https://x.io"><p>a</p>', '<p>a</p>'],
    ['<base href="https://evil.io/"><a href="/x">x</a>', '<a>x</a>'],
    ['<form action="https://x.io"><input name="p"></form><p>b</p>', '<p>b</p>'],
    ['<iframe src="https://x.io"></iframe><object data="x"></object><embed src="y">c', 'c'],
    ['<img src="x" onerror="alert(1)">', '<img>'],
    ['<a href="javascript:alert(1)">x</a><a href=" JaVa\tscript:1">y</a>', '<a>x</a><a>y</a>'],
    ['<a href="https://x.io/a">ok</a><a href="mailto:a@x.io">m</a>', '<a href="https://x.io/a">ok</a><a href="mailto:a@x.io">m</a>'],
    ['<img src="data:image/png;base64,AAAA"><a href="data:text/html,x">d</a>', '<img src="data:image/png;base64,AAAA"><a>d</a>'],
    ['<svg><script>1</script><a onclick="x">s</a></svg>', ''],
  ])('%s', (html, out) => expect(cleanEmailHtml(html)).toBe(out));

  // Each of these fetches something from a sender's server when shown: a read receipt.
  it.each([
    ['a remote image', '<img src="https://t.io/p.gif" alt="logo">', '<img alt="logo">'],
    ['a source set', '<img srcset="https://t.io/a.png 2x" alt="a">', '<img alt="a">'],
    ['a table background', '<table background="https://t.io/bg.png"><tbody><tr><td>x</td></tr></tbody></table>', '<table><tbody><tr><td>x</td></tr></tbody></table>'],
    ['a video poster', '<video poster="https://t.io/p.png"></video>', ''],
    ['a CSS url()', '<div style="background:url(https://t.io/pixel)">t</div>', '<div>t</div>'],
    ['a CSS url() spelt with an escape', '<div style="background:\\75 rl(https://t.io/p)">t</div>', '<div>t</div>'],
    ['a CSS url() split by a comment', '<div style="background:u/**/rl(https://t.io/p)">t</div>', '<div>t</div>'],
    ['image-set()', '<div style="background-image:image-set(&quot;https://t.io/p.png&quot; 1x)">t</div>', '<div>t</div>'],
    ['a prefixed image-set()', '<p style="background:-webkit-image-set(url(x) 1x)">t</p>', '<p>t</p>'],
    ['an import in a style element', '<style>@import "https://t.io/a.css";</style><p>t</p>', '<p>t</p>'],
    ['a font face', '<style>@font-face{font-family:x;src:local(x)}</style><p>t</p>', '<p>t</p>'],
    ['a link preload', '<link rel="stylesheet" href="https://t.io/a.css"><p>t</p>', '<p>t</p>'],
    ['an image map area', '<map name="m"><area href="https://x.io" ping="https://t.io/p"></map>', '<map name="m"><area href="https://x.io"></map>'],
  ])('drops %s', (_, html, out) => expect(cleanEmailHtml(html)).toBe(out));

  it('keeps harmless styles of the head and the body, drops the others, and puts the policy first', () => {
    const doc = emailDocument(
      '<html><head><style>p{color:red}</style><style>p{background:url(https://t.io/x)}</style></head><body><p style="margin:0">x</p></body></html>',
      'dark',
    );
    expect(doc.indexOf(EMAIL_CSP)).toBeLessThan(doc.indexOf('<style>p{color:red}</style>'));
    expect(doc).toContain('<style>p{color:red}</style><p style="margin:0">x</p>');
    expect(doc).not.toContain('t.io');
    expect(doc).toContain('content="dark"');
  });

  it.each([
    ['color:red;margin:0 auto', true],
    ['font:14px/1.5 "Helvetica Neue"', true],
    ['background: URL ( x )', false],
    ['background:u\\rl(x)', false],
    ['list-style:image-set("a" 1x)', false],
    ['content:cross-fade(a,b)', false],
  ])('CSS %s is inert: %s', (css, inert) => expect(inertCss(css)).toBe(inert));
});
