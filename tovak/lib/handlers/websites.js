'use strict';
// Web sites the user gives the brain: their company's and its products', an
// employer's, a client's, a vendor's. The catalogue of sites, what each is to
// the user, the automatic rescan settings and what each page held when last
// read are kept in websites.json. A scan reads a site page by page over HTTP(S)
// (see site-scan.js and web-fetch.js for its limits) and turns each page into
// memories with the source path "website:<address of the page>".
//
// Outcomes travel in the data ({ok: false, error: <code>}), never as a failed
// call: the native core drops the text of a failed call and answers its own
// "brain_offline", which would hide the reason from the user.

const crypto = require('node:crypto');
const { sourceState, isObject, text, count, time, isDays, fail } = require('../source-state');
const { scanSite, DEFAULT_MAX_PAGES } = require('../site-scan');
const { extract } = require('../extractor');
const { memoryMirror } = require('../memory').mirror;

const SOURCE_PREFIX = 'website:';
const DAY_MS = 24 * 60 * 60 * 1000;
// How often the automatic rescans look for a site whose cadence has come round.
const CHECK_EVERY_MS = 60 * 60 * 1000;

// A test names its own server, on this computer, as one a scan may read, and
// may shorten the wait for a page (test hooks only).
function testHooks(env) {
  if (!env.NORVA_TOVAK_TEST) return { allowed: new Set(), checkEveryMs: CHECK_EVERY_MS };
  const allowed = new Set(String(env.NORVA_TOVAK_TEST_WEB_HOSTS || '').split(',').map((h) => h.trim()).filter(Boolean));
  const ms = Number(env.NORVA_TOVAK_TEST_WEB_TIMEOUT_MS);
  const every = Number(env.NORVA_TOVAK_TEST_WEB_CHECK_MS);
  return {
    allowed,
    checkEveryMs: Number.isInteger(every) && every > 0 ? every : CHECK_EVERY_MS,
    ...(Number.isInteger(ms) && ms > 0 ? { timeoutMs: ms } : {}),
  };
}

const FILE = 'websites.json';
const DEFAULT_CADENCE_DAYS = 30;

const RELATION_OPTIONS = Object.freeze([
  { id: 'own', label: 'My company, product or service' },
  { id: 'employer', label: 'Where I work' },
  { id: 'client', label: 'A client or customer' },
  { id: 'vendor', label: 'A vendor or tool I use' },
  { id: 'other', label: 'A site I follow' },
]);
const RELATION_LABELS = new Map(RELATION_OPTIONS.map((o) => [o.id, o.label]));

const HAS_SCHEME_RE = /^[a-z][a-z0-9+.-]*:\/\//i;

// The address as the catalogue keeps it: trimmed, "https://" added when no
// scheme is given, http or https only, the host in lower case (the URL parser
// does that), no final "/". An address with a user name or password is refused
// rather than kept with its secret.
function normaliseUrl(value) {
  if (value === null || value === undefined) return { error: 'url_required' };
  if (typeof value !== 'string') return { error: 'invalid_url' };
  const trimmed = value.trim();
  if (trimmed === '') return { error: 'url_required' };
  let url;
  try {
    url = new URL(HAS_SCHEME_RE.test(trimmed) ? trimmed : `https://${trimmed}`);
  } catch {
    return { error: 'invalid_url' };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { error: 'invalid_url' };
  if (url.hostname === '' || url.username !== '' || url.password !== '') return { error: 'invalid_url' };
  url.hash = '';
  let href = url.href;
  if (href.endsWith('/')) href = href.slice(0, -1);
  return { url: href };
}

function siteOf(raw) {
  const kind = text(raw.relationKind);
  return {
    id: raw.id,
    url: raw.url,
    relationKind: kind,
    relationLabel: kind === null ? null : RELATION_LABELS.get(kind) ?? null,
    relationDetail: text(raw.relationDetail),
    parentSiteId: text(raw.parentSiteId),
    connected: true,
    addedAt: time(raw.addedAt),
    lastScanAt: time(raw.lastScanAt),
    pageCount: count(raw.pageCount),
    memoryCount: count(raw.memoryCount),
    lastScanError: isObject(raw.lastScanError) && time(raw.lastScanError.at) !== null
      ? { at: raw.lastScanError.at, error: text(raw.lastScanError.error) ?? 'unreachable', reason: text(raw.lastScanError.reason) }
      : null,
  };
}

function handlers(ctx) {
  const store = sourceState(ctx, FILE);
  const mirror = memoryMirror(ctx);
  const hooks = testHooks(process.env);
  let scanning = null; // the host a scan reads now
  let reading = null; // {siteId, done, total} of the scan under way

  function readState() {
    const raw = store.read();
    const sites = (Array.isArray(raw.sites) ? raw.sites : [])
      .filter((s) => isObject(s) && typeof s.id === 'string' && typeof s.url === 'string')
      .map(siteOf);
    return {
      sites,
      relation: isObject(raw.relation) ? { kind: text(raw.relation.kind), detail: text(raw.relation.detail) } : null,
      auto: raw.auto === true,
      cadenceDays: isDays(raw.cadenceDays) ? raw.cadenceDays : DEFAULT_CADENCE_DAYS,
      // For each site, each page read and a hash of its text then.
      pages: isObject(raw.pages) ? raw.pages : {},
    };
  }

  function writeState(s) {
    store.write({
      sites: s.sites.map((site) => {
        const kept = { ...site };
        delete kept.relationLabel;
        delete kept.connected;
        delete kept.syncing;
        delete kept.syncDone;
        delete kept.syncTotal;
        return kept;
      }),
      relation: s.relation,
      auto: s.auto,
      cadenceDays: s.cadenceDays,
      pages: s.pages,
    });
  }

  const find = (s, id) => (typeof id === 'string' ? s.sites.find((site) => site.id === id) : undefined);

  // True when making `parentId` the parent of `site` would make the site a part of itself.
  function wouldLoop(s, site, parentId) {
    const seen = new Set([site.id]);
    for (let at = find(s, parentId); at; at = find(s, at.parentSiteId)) {
      if (seen.has(at.id)) return true;
      seen.add(at.id);
    }
    return false;
  }

  function addSite(url, relationKind, relationDetail, parentSiteId) {
    const normal = normaliseUrl(url);
    if (normal.error) return fail(normal.error);
    const s = readState();
    const parent = parentSiteId ?? null;
    if (parent !== null && !find(s, parent)) return fail('unknown_parent');
    const existing = s.sites.find((site) => site.url === normal.url);
    if (existing) return { ok: true, site: existing };
    const kind = text(relationKind);
    const site = siteOf({
      id: crypto.randomUUID(),
      url: normal.url,
      relationKind: kind,
      relationDetail: text(relationDetail),
      parentSiteId: text(parent),
      addedAt: Date.now(),
    });
    s.sites.push(site);
    writeState(s);
    return { ok: true, site };
  }

  // A site as the screens see it: with how far a scan of it has got.
  function withProgress(site) {
    const on = reading !== null && reading.siteId === site.id;
    return { ...site, syncing: on, syncDone: on ? reading.done : 0, syncTotal: on ? reading.total : 0 };
  }

  function status() {
    const s = readState();
    s.sites = s.sites.map(withProgress);
    const scans = s.sites.map((site) => site.lastScanAt).filter((t) => t !== null);
    return {
      auto: s.auto,
      cadenceDays: s.cadenceDays,
      connected: s.sites.length > 0,
      lastScanAt: scans.length > 0 ? Math.max(...scans) : null,
      memoryCount: s.sites.reduce((n, site) => n + site.memoryCount, 0),
      pageCount: s.sites.reduce((n, site) => n + site.pageCount, 0),
      relationOptions: RELATION_OPTIONS,
      siteCount: s.sites.length,
      sites: s.sites,
      stats: {},
      url: s.sites.length > 0 ? s.sites[0].url : null,
    };
  }

  function detect() {
    const { sites } = readState();
    return { found: sites.length > 0, siteCount: sites.length, url: sites.length > 0 ? sites[0].url : null };
  }

  // With an address the site is added with the sentence as its detail; without
  // one only what the site would be to the user is recorded.
  function onboard(body) {
    if (body.url !== null && body.url !== undefined) {
      const added = addSite(body.url, body.relationKind, body.relation, null);
      if (!added.ok) return added;
      // The site is read in the background while onboarding goes on; its
      // progress and outcome come with the status.
      if (scanning === null) {
        scan({ siteId: added.site.id }).catch((err) => process.stderr.write(`tovak: the site was not read: ${err.message}\n`));
      }
      return { ...added, siteId: added.site.id, url: added.site.url };
    }
    const s = readState();
    s.relation = { kind: text(body.relationKind), detail: text(body.relation) };
    writeState(s);
    return { ok: true, relation: s.relation };
  }

  // The relation when `relationKind` is given, else the parent (null clears it).
  function updateSite(body) {
    const s = readState();
    const site = find(s, body.siteId);
    if (!site) return fail('unknown_site');
    const kind = text(body.relationKind);
    if (kind !== null) {
      Object.assign(site, { relationKind: kind, relationLabel: RELATION_LABELS.get(kind) ?? null, relationDetail: text(body.relationDetail) });
    } else {
      const parent = text(body.parentSiteId);
      if (parent !== null && !find(s, parent)) return fail('unknown_parent');
      if (parent !== null && wouldLoop(s, site, parent)) return fail('invalid_parent');
      site.parentSiteId = parent;
    }
    writeState(s);
    return { ok: true, site };
  }

  // The onboarding step's change: without a site, the one added last.
  function changeRelation(body) {
    const s = readState();
    const site = body.siteId === null || body.siteId === undefined ? s.sites.at(-1) : find(s, body.siteId);
    if (!site) return fail('unknown_site');
    const kind = text(body.relationKind);
    Object.assign(site, { relationKind: kind, relationLabel: kind === null ? null : RELATION_LABELS.get(kind) ?? null });
    writeState(s);
    return { ok: true, site };
  }

  // Sites that were part of a removed one stand on their own afterwards; the
  // memories of a removed site's pages go with it.
  async function removeSites(s, ids) {
    const pages = new Set();
    for (const id of ids) for (const url of Object.keys(isObject(s.pages[id]) ? s.pages[id] : {})) pages.add(SOURCE_PREFIX + url);
    s.sites = s.sites.filter((site) => !ids.has(site.id));
    for (const site of s.sites) if (ids.has(site.parentSiteId)) site.parentSiteId = null;
    for (const id of ids) delete s.pages[id];
    writeState(s);
    const memoriesDeleted = pages.size > 0 ? mirror.removeWhere((p) => pages.has(p)) : 0;
    await mirror.flush();
    mirror.release();
    return { ok: true, removed: ids.size, memoriesDeleted };
  }

  // Reads one site; the pages whose text did not change since the last scan
  // keep their memories and are not read into memories again.
  async function scanOne(site, body) {
    const before = readState().pages[site.id];
    const known = body.forceFull === true || !isObject(before) ? {} : before;
    const maxPages = Number.isSafeInteger(body.maxPages) && body.maxPages > 0 ? body.maxPages : DEFAULT_MAX_PAGES;
    const hashes = {};
    const out = { pagesRead: 0, pagesUnchanged: 0, memoriesInserted: 0 };
    const result = await scanSite(site.url, {
      maxPages,
      allowed: hooks.allowed,
      ...(hooks.timeoutMs ? { timeoutMs: hooks.timeoutMs } : {}),
      onProgress: (done, total) => {
        if (reading && reading.siteId === site.id) Object.assign(reading, { done, total });
      },
      onPage: (url, page) => {
        const hash = crypto.createHash('sha256').update(page.text).digest('hex');
        hashes[url] = hash;
        if (known[url] === hash) {
          out.pagesUnchanged += 1;
          return;
        }
        const extraction = extract(page.text, url);
        extraction.sourceTitle = page.title || url;
        out.memoriesInserted += mirror.applyNote(SOURCE_PREFIX + url, extraction, Date.now()).added;
        out.pagesRead += 1;
      },
    });
    if (result.pages.length === 0) {
      const reason = result.first ?? 'No page of the site could be read.';
      const s = readState();
      const now = s.sites.find((x) => x.id === site.id);
      if (now) {
        now.lastScanError = { at: Date.now(), error: 'unreachable', reason };
        writeState(s);
      }
      return { ok: false, error: 'unreachable', siteId: site.id, reason, skipped: result.skipped };
    }
    // Pages the site no longer has take their memories with them, when the
    // scan saw the whole site.
    const seen = new Set(result.pages.map((u) => SOURCE_PREFIX + u));
    const had = isObject(before) ? before : {};
    if (!result.capped) mirror.removeWhere((p) => Object.hasOwn(had, p.slice(SOURCE_PREFIX.length)) && !seen.has(p));
    await mirror.flush();
    const { memories } = mirror.count((p) => seen.has(p));
    mirror.release();
    const s = readState();
    const now = s.sites.find((x) => x.id === site.id);
    if (now) {
      Object.assign(now, { lastScanAt: Date.now(), pageCount: result.pages.length, memoryCount: memories, lastScanError: null });
      // A capped scan did not see every page: the ones it missed are still the site's.
      s.pages[site.id] = result.capped ? { ...(isObject(before) ? before : {}), ...hashes } : hashes;
      writeState(s);
    }
    return {
      ok: true, siteId: site.id, ...out, memoryCount: memories, inboxCandidates: 0, singlePage: result.pages.length === 1,
      capped: result.capped, skipped: result.skipped,
    };
  }

  // One site, or every site one after the other when none is named. Sites
  // are read one at a time.
  async function scan(body) {
    if (scanning !== null) return { ok: false, error: 'already_syncing', busyWith: scanning };
    const s = readState();
    const sites = body.siteId === null || body.siteId === undefined ? s.sites : [find(s, body.siteId)].filter(Boolean);
    if (sites.length === 0) return fail(body.siteId === null || body.siteId === undefined ? 'no_sites' : 'unknown_site');
    const replies = [];
    try {
      for (const site of sites) {
        scanning = new URL(site.url).hostname;
        reading = { siteId: site.id, done: 0, total: 0 };
        replies.push(await scanOne(site, body));
      }
    } finally {
      scanning = null;
      reading = null;
    }
    if (replies.length === 1) return replies[0];
    const good = replies.filter((r) => r.ok);
    if (good.length === 0) return replies[0];
    const sum = (k) => good.reduce((n, r) => n + r[k], 0);
    return {
      ok: true, pagesRead: sum('pagesRead'), pagesUnchanged: sum('pagesUnchanged'), memoriesInserted: sum('memoriesInserted'),
      memoryCount: sum('memoryCount'), inboxCandidates: 0, singlePage: false, capped: good.some((r) => r.capped), sites: replies,
    };
  }

  function removeSite(body) {
    const s = readState();
    const site = find(s, body.siteId);
    if (!site) return fail('unknown_site');
    return removeSites(s, new Set([site.id]));
  }

  // Null disconnects every site.
  function disconnect(body) {
    const s = readState();
    if (body.siteId === null || body.siteId === undefined) return removeSites(s, new Set(s.sites.map((site) => site.id)));
    const site = find(s, body.siteId);
    if (!site) return fail('unknown_site');
    return removeSites(s, new Set([site.id]));
  }

  function setAuto(body) {
    if (typeof body.on !== 'boolean') return fail('invalid_value');
    const s = readState();
    s.auto = body.on;
    writeState(s);
    return { ok: true, auto: s.auto };
  }

  function setCadence(body) {
    if (!isDays(body.days)) return fail('invalid_days');
    const s = readState();
    s.cadenceDays = body.days;
    writeState(s);
    return { ok: true, cadenceDays: s.cadenceDays };
  }

  // Automatic rescans: with `auto` on, a site not read within its cadence
  // (or never read) is scanned, one at a time, when no other scan runs.
  function rescanDue() {
    let s;
    try {
      s = readState();
    } catch {
      return;
    }
    if (!s.auto || scanning !== null) return;
    const due = s.sites.find((site) => site.lastScanAt === null || Date.now() - site.lastScanAt >= s.cadenceDays * DAY_MS);
    if (!due) return;
    scan({ siteId: due.id }).catch((err) => process.stderr.write(`tovak: the site was not read again: ${err.message}\n`));
  }
  const timer = setInterval(rescanDue, hooks.checkEveryMs);
  timer.unref();

  return {
    website_connect: (body) => addSite(body.url, body.relationKind, body.relationDetail, body.parentSiteId),
    website_onboard: onboard,
    website_scan: scan,
    website_status: status,
    website_detect: detect,
    website_list_sites: () => ({ ok: true, sites: readState().sites.map(withProgress) }),
    website_update_site: updateSite,
    website_change_relation: changeRelation,
    website_remove_site: removeSite,
    website_disconnect: disconnect,
    website_set_auto: setAuto,
    website_set_cadence: setCadence,
  };
}

module.exports = { handlers, FILE, normaliseUrl, RELATION_OPTIONS };
