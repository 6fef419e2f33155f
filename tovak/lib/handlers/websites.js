'use strict';
// Web sites the user gives the brain: their company's and its products', an
// employer's, a client's, a vendor's. The catalogue of sites, what each is to
// the user and the automatic rescan settings are kept in websites.json; reading
// a site's pages needs the network, which this server does not reach, so a scan
// answers `unreachable` and the counts stay 0.
//
// Outcomes travel in the data ({ok: false, error: <code>}), never as a failed
// call: the native core drops the text of a failed call and answers its own
// "brain_offline", which would hide the reason from the user.

const crypto = require('node:crypto');
const { sourceState, isObject, text, count, time, isDays, fail } = require('../source-state');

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
  };
}

function handlers(ctx) {
  const store = sourceState(ctx, FILE);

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
    };
  }

  function writeState(s) {
    store.write({
      sites: s.sites.map((site) => {
        const kept = { ...site };
        delete kept.relationLabel;
        delete kept.connected;
        return kept;
      }),
      relation: s.relation,
      auto: s.auto,
      cadenceDays: s.cadenceDays,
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

  function status() {
    const s = readState();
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
      return addSite(body.url, body.relationKind, body.relation, null);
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

  // Sites that were part of a removed one stand on their own afterwards. No
  // memories are made from pages here, so none are deleted either.
  function removeSites(s, ids) {
    s.sites = s.sites.filter((site) => !ids.has(site.id));
    for (const site of s.sites) if (ids.has(site.parentSiteId)) site.parentSiteId = null;
    writeState(s);
    return { ok: true, removed: ids.size, memoriesDeleted: 0 };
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

  return {
    website_connect: (body) => addSite(body.url, body.relationKind, body.relationDetail, body.parentSiteId),
    website_onboard: onboard,
    website_scan: () => fail('unreachable'),
    website_status: status,
    website_detect: detect,
    website_list_sites: () => ({ ok: true, sites: readState().sites }),
    website_update_site: updateSite,
    website_change_relation: changeRelation,
    website_remove_site: removeSite,
    website_disconnect: disconnect,
    website_set_auto: setAuto,
    website_set_cadence: setCadence,
  };
}

module.exports = { handlers, FILE, normaliseUrl, RELATION_OPTIONS };
