'use strict';
// Reading a web site page by page: from its address, the links of each page
// that stay on the same site, breadth first, as robots.txt allows, at most
// `maxPages` pages and `scanMs` in all. Each page's text (its title, headings,
// paragraphs and list items) is handed on as a note would be; a page that
// cannot be read is named with its reason and the scan goes on.

const { fetchPage, FetchError, sameSite } = require('./web-fetch');

const DEFAULT_MAX_PAGES = 50;
const MOST_PAGES = 500;
const SCAN_MS = 5 * 60 * 1000;
const ROBOTS_BYTES = 512 * 1024;
const AGENT = 'norva';

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', mdash: '—', ndash: '–', hellip: '…', rsquo: '’', lsquo: '‘', ldquo: '“', rdquo: '”', copy: '©' };

function decodeEntities(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' || e[1] === 'X' ? Number.parseInt(e.slice(2), 16) : Number.parseInt(e.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    return NAMED[e.toLowerCase()] ?? m;
  });
}

function squash(s) {
  return decodeEntities(s.replace(/<[^>]*>/g, ' ')).replace(/\s+/g, ' ').trim();
}

const DROPPED = new Set(['script', 'style', 'noscript', 'template', 'svg', 'nav', 'footer', 'head', 'title']);

// The page without the elements that are not its text. One pass: each
// dropped element is cut to its closing tag (or to the end when it has none),
// so a page of unclosed tags costs no more than its length.
function withoutDropped(html) {
  const out = [];
  const lower = html.toLowerCase();
  const open = /<([a-z][a-z0-9]*)\b/gi;
  let at = 0;
  for (;;) {
    open.lastIndex = at;
    let m;
    do {
      m = open.exec(html);
    } while (m && !DROPPED.has(m[1].toLowerCase()));
    if (!m) break;
    out.push(html.slice(at, m.index), ' ');
    const close = lower.indexOf(`</${m[1].toLowerCase()}`, open.lastIndex);
    if (close < 0) return out.join('');
    const end = html.indexOf('>', close);
    at = end < 0 ? html.length : end + 1;
  }
  out.push(html.slice(at));
  return out.join('');
}

// A block's text; a block made mostly of links (a menu, a list of links)
// says nothing about the business and gives none.
function blockText(html) {
  const all = squash(html);
  if (!/<a\b/i.test(html)) return all;
  const own = squash(html.replace(/<a\b[^>]*>[\s\S]*?<\/a\s*>/gi, ' '));
  return own.length * 2 < all.length ? '' : all;
}

// A page as note text: "# title", then one block for each heading,
// paragraph, list item or table cell; scripts, styles and navigation left out.
function pageText(html) {
  const noComments = html.replace(/<!--[\s\S]*?-->/g, ' ');
  const titleMatch = /<title\b[^>]*>([^<]*)</i.exec(noComments);
  const title = titleMatch ? squash(titleMatch[1]) : '';
  const blocks = withoutDropped(noComments)
    .split(/<\/?(?:p|h[1-6]|li|td|th|div|section|article|header|main|aside|blockquote|br|tr|ul|ol|dd|dt|figcaption)\b[^>]*>/i)
    .map(blockText)
    .filter((b) => b !== '');
  return { title, text: `${title ? `# ${title}\n\n` : ''}${blocks.join('\n\n')}\n` };
}

// The links of a page that stay on its site, without fragments, in order.
function pageLinks(html, base) {
  const out = [];
  for (const m of html.matchAll(/<a\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi)) {
    const raw = decodeEntities(m[1] ?? m[2] ?? m[3] ?? '').trim();
    if (raw === '' || raw.startsWith('#') || /^(?:mailto|tel|javascript|data):/i.test(raw)) continue;
    let url;
    try {
      url = new URL(raw, base);
    } catch {
      continue;
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !sameSite(url, base)) continue;
    url.hash = '';
    out.push(url.href);
  }
  return out;
}

// robots.txt as the rules that apply to this reader: the group naming it,
// else the "*" group; the longest matching rule wins, Allow on a tie.
function parseRobots(text) {
  const groups = [];
  let current = null;
  let lastWasAgent = false;
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.replace(/#.*$/, '').trim();
    const m = /^([a-z-]+)\s*:\s*(.*)$/i.exec(line);
    if (!m) continue;
    const key = m[1].toLowerCase();
    const value = m[2].trim();
    if (key === 'user-agent') {
      if (!lastWasAgent || current === null) {
        current = { agents: [], rules: [] };
        groups.push(current);
      }
      current.agents.push(value.toLowerCase());
      lastWasAgent = true;
    } else {
      lastWasAgent = false;
      if (current && (key === 'allow' || key === 'disallow')) current.rules.push({ allow: key === 'allow', path: value });
    }
  }
  const mine = groups.find((g) => g.agents.some((a) => a !== '*' && AGENT.startsWith(a))) ?? groups.find((g) => g.agents.includes('*'));
  return mine ? mine.rules.filter((r) => r.path !== '') : [];
}

function ruleMatches(rulePath, target) {
  const anchored = rulePath.endsWith('$');
  const body = anchored ? rulePath.slice(0, -1) : rulePath;
  const re = new RegExp(`^${body.split('*').map((p) => p.replace(/[\\^$.+?()[\]{}|/]/g, '\\$&')).join('.*')}${anchored ? '$' : ''}`);
  return re.test(target);
}

function robotsAllow(rules, url) {
  const target = `${url.pathname}${url.search}`;
  let best = null;
  for (const r of rules) {
    if (!ruleMatches(r.path, target)) continue;
    if (best === null || r.path.length > best.path.length || (r.path.length === best.path.length && r.allow)) best = r;
  }
  return best === null || best.allow;
}

// The rules of the site's robots.txt: {rules}, or {unreadable: why}. A site
// that answers it does not exist (an error 4xx) lets every page be read;
// one whose file cannot be read whole (a server error, too large, too slow,
// cut off, a redirect refused) may be keeping rules from view, so none of
// its pages is read. A site that cannot be reached at all is refused with
// that reason.
async function robotsRules(start, opts) {
  const url = new URL('/robots.txt', start);
  try {
    const res = await fetchPage(url.href, { ...opts, maxBytes: ROBOTS_BYTES, accept: () => true });
    return { rules: parseRobots(res.body.toString('utf8')) };
  } catch (err) {
    if (!(err instanceof FetchError)) throw err;
    if (err.status !== null && err.status >= 400 && err.status < 500) return { rules: [] };
    if (!err.reached) return { unreadable: err.message };
    const why = err.message.replace(/^The page /, 'it ').replace(/\.$/, '');
    return { unreadable: `The site's robots.txt could not be read whole (${why}), so Norva reads none of its pages.` };
  }
}

// Scans the site at `start`; `onPage(url, {title, text})` takes each page read
// (it may be async), `onProgress(done, total)` follows the scan. Answers
// {pages: [url...], skipped: [{url, reason}], capped, first: the start page's
// failure or null}.
async function scanSite(start, { maxPages = DEFAULT_MAX_PAGES, scanMs = SCAN_MS, allowed = new Set(), timeoutMs, onPage, onProgress = () => {} } = {}) {
  const limit = Math.min(Math.max(1, maxPages), MOST_PAGES);
  const opts = { allowed, ...(timeoutMs ? { timeoutMs } : {}) };
  const base = new URL(start);
  base.hash = '';
  const robots = await robotsRules(base, opts);
  if (robots.unreadable !== undefined) {
    return { pages: [], skipped: [{ url: base.href, reason: robots.unreadable }], capped: false, first: robots.unreadable };
  }
  const { rules } = robots;
  const queue = [base.href];
  const queued = new Set(queue);
  const pages = [];
  const skipped = [];
  let first = null;
  let capped = false;
  const endAt = Date.now() + scanMs;
  while (queue.length > 0) {
    if (pages.length >= limit || Date.now() >= endAt) {
      capped = true;
      break;
    }
    const href = queue.shift();
    const url = new URL(href);
    if (!robotsAllow(rules, url)) {
      skipped.push({ url: href, reason: 'The site\'s robots.txt asks not to read this page.' });
      if (href === base.href) first = first ?? 'The site\'s robots.txt asks not to read it.';
      continue;
    }
    let res;
    try {
      res = await fetchPage(href, opts);
    } catch (err) {
      if (!(err instanceof FetchError)) throw err;
      skipped.push({ url: href, reason: err.message });
      if (href === base.href) first = err.message;
      continue;
    }
    const html = res.body.toString('utf8');
    const finalUrl = res.url;
    if (finalUrl !== href && pages.includes(finalUrl)) continue;
    pages.push(finalUrl);
    await onPage(finalUrl, pageText(html));
    for (const link of pageLinks(html, new URL(finalUrl))) {
      if (queued.has(link)) continue;
      queued.add(link);
      queue.push(link);
    }
    onProgress(pages.length, Math.min(limit, pages.length + queue.length));
  }
  return { pages, skipped, capped, first };
}

module.exports = { scanSite, pageText, pageLinks, parseRobots, robotsAllow, DEFAULT_MAX_PAGES };
