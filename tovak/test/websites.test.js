'use strict';
// The web site catalogue in websites.json: adding sites from what users type
// (or refusing them with the code the interface shows), relations and parents,
// removing and disconnecting, the rescan settings, and the status built from it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer } = require('./helpers');
const { normaliseUrl, RELATION_OPTIONS } = require('../lib/handlers/websites');

const storeFile = (s) => path.join(s.dataDir, 'websites.json');

test('addresses are kept in one form; anything that is not a web address is refused', () => {
  const cases = [
    ['  Example.COM/ ', { url: 'https://example.com' }],
    ['http://Shop.Example.com/Products/', { url: 'http://shop.example.com/Products' }],
    ['HTTPS://B.IO', { url: 'https://b.io' }],
    ['a.io:8080/', { url: 'https://a.io:8080' }],
    ['https://a.io/docs?x=1#top', { url: 'https://a.io/docs?x=1' }],
    ['münchen.de', { url: 'https://xn--mnchen-3ya.de' }],
    [null, { error: 'url_required' }],
    ['', { error: 'url_required' }],
    [' \t\n', { error: 'url_required' }],
    ['ftp://files.a.io', { error: 'invalid_url' }],
    ['javascript:alert(1)', { error: 'invalid_url' }],
    ['mailto:ann@a.io', { error: 'invalid_url' }],
    ['file:///etc/passwd', { error: 'invalid_url' }],
    ['exa mple.com', { error: 'invalid_url' }],
    // A password in the address would be kept in clear: refused.
    ['https://ann:secret@a.io', { error: 'invalid_url' }],
    [5, { error: 'invalid_url' }],
  ];
  for (const [given, expected] of cases) assert.deepEqual(normaliseUrl(given), expected, JSON.stringify(given));
});

test('a site is added once, with its relation, and refused with the reason the interface shows', async (t) => {
  const s = await startServer(t);
  const empty = await s.data('website_status', {});
  assert.deepEqual(empty, {
    auto: false, cadenceDays: 30, connected: false, lastScanAt: null, memoryCount: 0, pageCount: 0,
    relationOptions: RELATION_OPTIONS, siteCount: 0, sites: [], stats: {}, url: null,
  });
  assert.deepEqual(RELATION_OPTIONS.map((o) => o.id), ['own', 'employer', 'client', 'vendor', 'other']);
  assert.deepEqual(await s.data('website_detect', {}), { found: false, siteCount: 0, url: null });

  const refused = [
    [{ url: null }, 'url_required'],
    [{ url: '   ' }, 'url_required'],
    [{ url: 'ftp://a.io' }, 'invalid_url'],
    [{ url: 'a.io', parentSiteId: 'nope' }, 'unknown_parent'],
  ];
  for (const [body, error] of refused) {
    assert.deepEqual(await s.data('website_connect', body), { ok: false, error }, JSON.stringify(body));
  }
  assert.equal(fs.existsSync(storeFile(s)), false, 'nothing stored for a refused site');

  const before = Date.now();
  const added = await s.data('website_connect', { url: ' Acme.io/ ', relationKind: 'own', relationDetail: 'I founded it', parentSiteId: null });
  assert.equal(added.ok, true);
  const site = added.site;
  assert.match(site.id, /^[0-9a-f-]{36}$/);
  assert.ok(site.addedAt >= before);
  assert.deepEqual({ ...site, id: 0, addedAt: 0 }, {
    id: 0, url: 'https://acme.io', relationKind: 'own', relationLabel: 'My company, product or service',
    relationDetail: 'I founded it', parentSiteId: null, connected: true, addedAt: 0, lastScanAt: null,
    pageCount: 0, memoryCount: 0,
  });
  assert.equal(fs.statSync(storeFile(s)).mode & 0o777, 0o600);
  // The same site typed another way is answered, not doubled.
  assert.deepEqual(await s.data('website_connect', { url: 'https://ACME.io' }), { ok: true, site });

  const product = (await s.data('website_connect', { url: 'app.acme.io', relationKind: 'own', parentSiteId: site.id })).site;
  assert.equal(product.parentSiteId, site.id);
  const st = await s.data('website_status', {});
  assert.equal(st.connected, true);
  assert.equal(st.siteCount, 2);
  assert.equal(st.url, 'https://acme.io');
  assert.deepEqual(st.sites.map((x) => x.url), ['https://acme.io', 'https://app.acme.io']);
  assert.deepEqual(await s.data('website_detect', {}), { found: true, siteCount: 2, url: 'https://acme.io' });
  assert.deepEqual(await s.data('website_list_sites', {}), { ok: true, sites: st.sites });
  assert.deepEqual(await s.data('website_scan', { siteId: site.id, mode: 'commit', forceFull: false, maxPages: null }), { ok: false, error: 'unreachable' });
});

test('relations and parents change as the interface asks; removing a site frees its parts', async (t) => {
  const s = await startServer(t);
  const add = async (url, extra = {}) => (await s.data('website_connect', { url, ...extra })).site;
  const acme = await add('acme.io', { relationKind: 'employer' });
  const app = await add('app.acme.io', { parentSiteId: acme.id });
  const docs = await add('docs.acme.io', { parentSiteId: app.id });

  // The relation when relationKind is given (the detail with it), else the parent.
  let r = await s.data('website_update_site', { siteId: acme.id, relationKind: 'own', relationDetail: 'mine', parentSiteId: null });
  assert.deepEqual([r.site.relationKind, r.site.relationLabel, r.site.relationDetail], ['own', 'My company, product or service', 'mine']);
  r = await s.data('website_update_site', { siteId: app.id, relationKind: null, relationDetail: null, parentSiteId: null });
  assert.equal(r.site.parentSiteId, null, 'a null parent clears it');
  const refused = [
    [{ siteId: 'nope', relationKind: 'own' }, 'unknown_site'],
    [{ siteId: null, relationKind: 'own' }, 'unknown_site'],
    [{ siteId: docs.id, parentSiteId: 'nope' }, 'unknown_parent'],
    [{ siteId: docs.id, parentSiteId: docs.id }, 'invalid_parent'],
  ];
  for (const [body, error] of refused) {
    assert.deepEqual(await s.data('website_update_site', { relationKind: null, relationDetail: null, parentSiteId: null, ...body }), { ok: false, error }, JSON.stringify(body));
  }
  await s.data('website_update_site', { siteId: acme.id, parentSiteId: docs.id });
  // acme -> docs -> app -> acme would make a site a part of itself.
  await s.data('website_update_site', { siteId: docs.id, parentSiteId: app.id });
  assert.deepEqual(await s.data('website_update_site', { siteId: app.id, parentSiteId: acme.id }), { ok: false, error: 'invalid_parent' });

  // Without a site, the relation of the one added last changes; an unknown kind has no label.
  r = await s.data('website_change_relation', { siteId: null, relationKind: 'partner' });
  assert.deepEqual([r.site.id, r.site.relationKind, r.site.relationLabel], [docs.id, 'partner', null]);
  r = await s.data('website_change_relation', { siteId: app.id, relationKind: 'vendor' });
  assert.equal(r.site.relationLabel, 'A vendor or tool I use');

  assert.deepEqual(await s.data('website_remove_site', { siteId: 'nope', deleteMemories: false }), { ok: false, error: 'unknown_site' });
  assert.deepEqual(await s.data('website_remove_site', { siteId: app.id, deleteMemories: true }), { ok: true, removed: 1, memoriesDeleted: 0 });
  let sites = (await s.data('website_list_sites', {})).sites;
  assert.deepEqual(sites.map((x) => [x.url, x.parentSiteId]), [['https://acme.io', docs.id], ['https://docs.acme.io', null]]);

  assert.deepEqual(await s.data('website_disconnect', { siteId: docs.id }), { ok: true, removed: 1, memoriesDeleted: 0 });
  sites = (await s.data('website_list_sites', {})).sites;
  assert.deepEqual(sites.map((x) => [x.url, x.parentSiteId]), [['https://acme.io', null]]);
  await add('b.io');
  assert.deepEqual(await s.data('website_disconnect', { siteId: null }), { ok: true, removed: 2, memoriesDeleted: 0 });
  assert.equal((await s.data('website_status', {})).connected, false);
  assert.deepEqual(await s.data('website_change_relation', { siteId: null, relationKind: 'own' }), { ok: false, error: 'unknown_site' });
});

test('onboarding records the relation alone or adds the site; the rescan settings are kept', async (t) => {
  const s = await startServer(t);
  assert.deepEqual(await s.data('website_onboard', { url: null, relation: 'I lead sales', relationKind: 'employer' }),
    { ok: true, relation: { kind: 'employer', detail: 'I lead sales' } });
  assert.equal((await s.data('website_status', {})).siteCount, 0);
  const r = await s.data('website_onboard', { url: 'acme.io', relation: 'I lead sales', relationKind: 'employer' });
  assert.deepEqual([r.ok, r.site.url, r.site.relationKind, r.site.relationDetail], [true, 'https://acme.io', 'employer', 'I lead sales']);
  assert.deepEqual(await s.data('website_onboard', { url: 'ftp://x', relation: null, relationKind: null }), { ok: false, error: 'invalid_url' });

  const settings = [
    ['website_set_auto', { on: true }, { ok: true, auto: true }],
    ['website_set_cadence', { days: 7 }, { ok: true, cadenceDays: 7 }],
    ['website_set_cadence', { days: 0 }, { ok: false, error: 'invalid_days' }],
    ['website_set_cadence', { days: -3 }, { ok: false, error: 'invalid_days' }],
    ['website_set_cadence', { days: 1.5 }, { ok: false, error: 'invalid_days' }],
    ['website_set_cadence', { days: null }, { ok: false, error: 'invalid_days' }],
    ['website_set_auto', { on: 'yes' }, { ok: false, error: 'invalid_value' }],
  ];
  for (const [op, body, expected] of settings) assert.deepEqual(await s.data(op, body), expected, `${op} ${JSON.stringify(body)}`);
  let st = await s.data('website_status', {});
  assert.deepEqual([st.auto, st.cadenceDays], [true, 7]);
  await s.data('website_set_auto', { on: false });
  st = await s.data('website_status', {});
  assert.deepEqual([st.auto, st.cadenceDays, st.siteCount], [false, 7, 1]);
});

test('a store that does not read is reported and left as it is', async (t) => {
  const s = await startServer(t);
  fs.mkdirSync(s.dataDir, { recursive: true });
  for (const text of ['{broken', '[1,2]']) {
    fs.writeFileSync(storeFile(s), text);
    for (const [op, body] of [['website_status', {}], ['website_connect', { url: 'a.io' }], ['website_disconnect', { siteId: null }]]) {
      const r = await s.call(op, body);
      assert.equal(r.json.ok, false, `${op} on ${text}`);
      assert.match(r.json.error, /^websites\.json could not be read/);
    }
    assert.equal(fs.readFileSync(storeFile(s), 'utf8'), text);
  }
});
