import DOMPurify, { type Config } from 'dompurify';

// An e-mail's HTML made safe to show: the frame that shows it may share the
// page's origin (so the page can size it and catch its link clicks), so the
// HTML must never carry script, a redirect, a form, another frame or a base
// address, and it must load nothing from anywhere: a remote image or font is
// a read receipt. DOMPurify takes out what runs; the hooks below take out
// every address something would be fetched from, and the policy written into
// the frame stops whatever might still slip through.

export const EMAIL_CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data: cid:";

const FORBIDDEN = [
  'base', 'link', 'meta', 'form', 'input', 'button', 'select', 'textarea', 'option', 'iframe', 'frame', 'frameset', 'object',
  'embed', 'applet', 'portal', 'audio', 'video', 'source', 'track', 'picture', 'dialog', 'template', 'noscript',
];

// Attributes an element loads something from. Only a link's own address
// stays (it is opened outside on a click, never fetched by the frame).
const LOADING = new Set(['src', 'srcset', 'background', 'poster', 'lowsrc', 'dynsrc', 'data', 'codebase', 'xlink:href', 'ping', 'action', 'formaction']);

const INLINE_IMAGE = /^data:image\/(png|gif|jpe?g|webp);/;
const LINK = /^(https?:|mailto:|#)/;

/** Without blanks and control characters, which browsers skip inside a scheme. */
const squeezed = (value: string) =>
  Array.from(value)
    .filter((c) => c.charCodeAt(0) > 32)
    .join('')
    .toLowerCase();

/**
 * Whether CSS text can fetch nothing. Escapes are refused whole (`\75 rl(`
 * is `url(`), comments are taken out first (`u/**\/rl(` is not `url(` but
 * `ur/**\/l(` read by some engines as one), and every function that takes an
 * address is refused.
 */
export function inertCss(css: string): boolean {
  if (css.includes('\\')) return false;
  const bare = squeezed(css.replace(/\/\*[\s\S]*?(\*\/|$)/g, ''));
  return !/(url|image|image-set|-webkit-image-set|cross-fade|element|src|expression|paint)\(|@import|@font-face|behavior:|-moz-binding/.test(bare);
}

const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: FORBIDDEN,
  FORBID_ATTR: ['srcdoc', 'http-equiv', 'formaction', 'ping'],
  ALLOW_DATA_ATTR: false,
  // Addresses are judged by the hook below, element by element.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|data:image\/(?:png|gif|jpe?g|webp);|cid:)/i,
};

let hooked = false;

function installHooks() {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook('uponSanitizeElement', (node, data) => {
    if (data.tagName === 'style' && !inertCss(node.textContent ?? '')) node.parentNode?.removeChild(node);
  });
  DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName;
    const value = squeezed(data.attrValue);
    let keep = true;
    if (name === 'style') keep = inertCss(data.attrValue);
    else if (name === 'href') keep = node.nodeName.toLowerCase() === 'a' || node.nodeName.toLowerCase() === 'area' ? LINK.test(value) : false;
    else if (name === 'src') keep = node.nodeName.toLowerCase() === 'img' && INLINE_IMAGE.test(value);
    else if (LOADING.has(name)) keep = false;
    if (!keep) data.keepAttr = false;
  });
}

/** The body of `html`, and the styles of its head, with everything active and everything remote taken out. */
export function cleanEmailHtml(html: string): string {
  installHooks();
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const styles = Array.from(doc.head.querySelectorAll('style'))
    .filter((s) => inertCss(s.textContent ?? ''))
    .map((s) => s.outerHTML)
    .join('');
  return styles + DOMPurify.sanitize(doc.body.innerHTML, CONFIG);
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
