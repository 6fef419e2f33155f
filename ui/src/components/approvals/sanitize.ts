// An e-mail's HTML made safe to show: the frame that shows it may share the
// page's origin (so the page can size it and catch its link clicks), so the
// HTML must never carry script, a redirect, a form, another frame or a base
// address, and the policy written into it keeps it from loading anything
// but inline styles and embedded images.

export const EMAIL_CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data: cid:";

const DROPPED = new Set([
  'script', 'noscript', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'base', 'form', 'input', 'button',
  'select', 'textarea', 'option', 'meta', 'link', 'template', 'portal', 'math', 'dialog', 'audio', 'video', 'source', 'track',
]);

const URL_ATTRS = new Set(['href', 'src', 'xlink:href', 'action', 'formaction', 'background', 'poster', 'cite', 'longdesc']);

function safeUrl(name: string, value: string): boolean {
  // Browsers skip control characters and blanks inside a scheme.
  const v = Array.from(value).filter((c) => c.charCodeAt(0) > 32).join('').toLowerCase();
  if (v.startsWith('data:')) return name === 'src' && /^data:image\/(png|gif|jpe?g|webp);/.test(v);
  return !/^(javascript|vbscript|file):/.test(v);
}

/** The body of `html` with everything active taken out. */
export function cleanEmailHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const all = [doc.head, doc.body].flatMap((root) => Array.from(root.querySelectorAll('*')));
  for (const el of all) {
    if (DROPPED.has(el.localName)) {
      el.remove();
      continue;
    }
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction' || name === 'http-equiv') el.removeAttribute(attr.name);
      else if (URL_ATTRS.has(name) && !safeUrl(name, attr.value)) el.removeAttribute(attr.name);
      else if (name === 'style' && /expression\s*\(|url\s*\(/i.test(attr.value)) el.removeAttribute(attr.name);
    }
  }
  const styles = Array.from(doc.head.querySelectorAll('style')).map((s) => s.outerHTML).join('');
  return styles + doc.body.innerHTML;
}

/** The frame's whole document: the policy first, the theme's colours, then the cleaned HTML. */
export function emailDocument(html: string, theme: 'light' | 'dark'): string {
  const colours = theme === 'dark' ? 'color:#e8e8ea;background:#1f1f22' : 'color:#1d1d1f;background:#ffffff';
  return (
    `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${EMAIL_CSP}">` +
    `<meta name="color-scheme" content="${theme}">` +
    `<style>html,body{margin:0;padding:8px;font:14px/1.5 system-ui,sans-serif;${colours};overflow-wrap:anywhere}a{color:inherit}img{max-width:100%;height:auto}</style>` +
    `</head><body>${cleanEmailHtml(html)}</body></html>`
  );
}
