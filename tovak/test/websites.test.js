'use strict';
// The web site catalogue in websites.json: adding sites from what users type
// (or refusing them with the code the interface shows), relations and parents,
// removing and disconnecting, the rescan settings, and the status built from it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const { startServer, fixtureHome } = require('./helpers');
const { isPublicAddress } = require('../lib/addresses');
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
    pageCount: 0, memoryCount: 0, lastScanError: null,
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
  // A site on this computer is never read, and the reason is given.
  const local = (await s.data('website_connect', { url: 'http://127.0.0.1:9' })).site;
  const notRead = await s.data('website_scan', { siteId: local.id, mode: 'commit', forceFull: false, maxPages: null });
  assert.deepEqual([notRead.ok, notRead.error, notRead.reason],
    [false, 'unreachable', "The site's address 127.0.0.1 is on this computer or a private network, which Norva does not read."]);
  assert.deepEqual(await s.data('website_scan', { siteId: 'nope' }), { ok: false, error: 'unknown_site' });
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

// A small site on this computer: three pages to read, and one of each kind
// of page that must not be read, each linked from the home page.
async function testSite(t) {
  const seen = [];
  let team = '<p>Our team of twelve builds every hull by hand in the Porto yard.</p>';
  let robots = [200, 'text/plain', 'User-agent: *\nDisallow: /private\n'];
  const pages = {
    '/': () => [200, 'text/html; charset=utf-8', `<html><head><title>Harbor Boats</title><script>var x = "<p>not text</p>";</script></head><body>
      <nav><a href="/about">About</a></nav><h1>Harbor Boats</h1><p>Harbor Boats sells wooden sailing boats to clubs across Europe.</p>
      <a href="/about#top">About</a> <a href="/team">Team</a> <a href="/private/plans">Plans</a> <a href="/big">Big</a>
      <a href="/slow">Slow</a> <a href="/loop">Loop</a> <a href="/brochure.pdf">PDF</a> <a href="/missing">Gone</a>
      <a href="https://elsewhere.example/">Elsewhere</a> <a href="mailto:sales@harbor.test">Mail</a></body></html>`],
    '/about': () => [200, 'text/html', '<title>About Harbor Boats</title><p>The company was founded in 1987 by two sailmakers from Lisbon.</p><a href="/">Home</a>'],
    '/team': () => [200, 'text/html', `<title>Team</title>${team}`],
    '/robots.txt': () => robots,
    '/private/plans': () => [200, 'text/html', '<p>Secret plans that robots.txt keeps out of every crawl.</p>'],
    '/big': () => [200, 'text/html', `<p>${'big '.repeat(800000)}</p>`],
    '/brochure.pdf': () => [200, 'application/pdf', '%PDF-1.4'],
    '/missing': () => [404, 'text/html', 'gone'],
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    seen.push(url.pathname);
    if (url.pathname === '/slow' || (url.pathname === '/robots.txt' && robots === 'slow')) {
      setTimeout(() => res.writeHead(200, { 'content-type': 'text/html' }).end('<p>Too late for anyone to read this page.</p>'), 1500);
      return;
    }
    if (url.pathname === '/loop' || url.pathname === '/loop2') {
      res.writeHead(302, { location: url.pathname === '/loop' ? '/loop2' : '/loop' }).end();
      return;
    }
    const page = pages[url.pathname];
    if (!page) {
      res.writeHead(404).end();
      return;
    }
    const [status, type, body] = page();
    res.writeHead(status, { 'content-type': type }).end(body);
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  t.after(() => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }));
  return { port: server.address().port, seen, setTeam: (html) => { team = html; }, setRobots: (answer) => { robots = answer; } };
}

test('a scan reads a site page by page, within its limits, and says why each other page was left', async (t) => {
  const site = await testSite(t);
  const { home } = fixtureHome(t);
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_WEB_HOSTS: `127.0.0.1:${site.port}`, NORVA_TOVAK_TEST_WEB_TIMEOUT_MS: '500' };
  const s = await startServer(t, { home, env });
  const base = `http://127.0.0.1:${site.port}`;
  const added = (await s.data('website_connect', { url: base, relationKind: 'own' })).site;

  const scan = await s.data('website_scan', { siteId: added.id, mode: 'commit', forceFull: false, maxPages: null });
  assert.equal(scan.ok, true);
  assert.deepEqual([scan.pagesRead, scan.pagesUnchanged, scan.memoriesInserted, scan.memoryCount, scan.singlePage, scan.capped], [3, 0, 3, 3, false, false]);
  assert.deepEqual(Object.fromEntries(scan.skipped.map((x) => [new URL(x.url).pathname, x.reason])), {
    '/private/plans': "The site's robots.txt asks not to read this page.",
    '/big': 'The page is larger than 2 MiB.',
    '/slow': 'The page did not answer within 0.5 s.',
    '/loop': 'The page redirects in a loop.',
    '/brochure.pdf': 'The page is not HTML (application/pdf).',
    '/missing': 'The page answered with the error 404.',
  });
  assert.equal(site.seen.includes('/private/plans'), false, 'robots.txt was obeyed');
  assert.equal(site.seen.filter((p) => p === '/about').length, 1, 'a page is read once');
  const memories = (await s.data('memories_list', {})).memories;
  assert.deepEqual(Object.fromEntries(memories.map((m) => [m.text, [m.sourcePath, m.sourceTitle]])), {
    'Harbor Boats sells wooden sailing boats to clubs across Europe.': [`website:${base}/`, 'Harbor Boats'],
    'The company was founded in 1987 by two sailmakers from Lisbon.': [`website:${base}/about`, 'About Harbor Boats'],
    'Our team of twelve builds every hull by hand in the Porto yard.': [`website:${base}/team`, 'Team'],
  });
  const status = await s.data('website_status', {});
  assert.deepEqual([status.pageCount, status.memoryCount], [3, 3]);

  // Again: nothing changed is read again; a changed page is.
  site.setTeam('<p>Our team of fifteen builds every hull by hand in the Porto yard.</p>');
  const again = await s.data('website_scan', { siteId: added.id });
  assert.deepEqual([again.pagesRead, again.pagesUnchanged], [1, 2]);
  assert.ok((await s.data('memories_list', {})).memories.some((m) => m.text.includes('fifteen')));
  assert.equal((await s.data('memories_list', {})).memories.some((m) => m.text.includes('twelve')), false);
  // A page limit caps the scan.
  const capped = await s.data('website_scan', { siteId: added.id, maxPages: 1, forceFull: true });
  assert.deepEqual([capped.pagesRead, capped.capped], [1, true]);

  // The same server under a name that is not the test's own is refused.
  const other = (await s.data('website_connect', { url: `http://localhost:${site.port}` })).site;
  const refused = await s.data('website_scan', { siteId: other.id });
  assert.deepEqual([refused.ok, refused.error], [false, 'unreachable']);
  assert.match(refused.reason, /on this computer or a private network/);

  const removed = await s.data('website_remove_site', { siteId: added.id });
  assert.equal(removed.memoriesDeleted, 3);
  assert.deepEqual((await s.data('memories_list', {})).memories, []);
});

test('a robots.txt that cannot be read whole keeps the whole site unread; one the site does not have keeps nothing', async (t) => {
  const site = await testSite(t);
  const { home } = fixtureHome(t);
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_WEB_HOSTS: `127.0.0.1:${site.port}`, NORVA_TOVAK_TEST_WEB_TIMEOUT_MS: '500' };
  const s = await startServer(t, { home, env });
  const added = (await s.data('website_connect', { url: `http://127.0.0.1:${site.port}`, relationKind: 'own' })).site;
  const cases = [
    ['a server error', [503, 'text/plain', 'busy'], 'it answered with the error 503'],
    ['over 512 KiB', [200, 'text/plain', `User-agent: *\nAllow: /\n${'# padding\n'.repeat(60000)}Disallow: /\n`], 'it is larger than 0.5 MiB'],
    ['too slow', 'slow', 'it did not answer within 0.5 s'],
  ];
  for (const [what, answer, why] of cases) {
    site.setRobots(answer);
    const before = site.seen.length;
    const scan = await s.data('website_scan', { siteId: added.id, forceFull: true });
    assert.deepEqual([scan.ok, scan.error, scan.reason], [false, 'unreachable', `The site's robots.txt could not be read whole (${why}), so Norva reads none of its pages.`], what);
    assert.deepEqual(site.seen.slice(before).filter((p) => p !== '/robots.txt' && p !== '/slow'), [], `${what}: no page was read`);
  }
  // No robots.txt at all: every page may be read.
  site.setRobots([404, 'text/plain', 'not here']);
  const open = await s.data('website_scan', { siteId: added.id, forceFull: true });
  assert.deepEqual([open.ok, open.pagesRead + open.pagesUnchanged, site.seen.includes('/private/plans')], [true, 4, true]);
});

test('onboarding a site reads it in the background; the status follows the read and says how it ended', async (t) => {
  const site = await testSite(t);
  const { home } = fixtureHome(t);
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_WEB_HOSTS: `127.0.0.1:${site.port}`, NORVA_TOVAK_TEST_WEB_TIMEOUT_MS: '300' };
  const s = await startServer(t, { home, env });
  const siteOf = async (id) => (await s.data('website_status', {})).sites.find((x) => x.id === id);
  const settled = async (id) => {
    for (let i = 0; i < 500; i += 1) {
      const x = await siteOf(id);
      if (!x.syncing && (x.lastScanAt !== null || x.lastScanError !== null)) return x;
      await new Promise((r) => { setTimeout(r, 10); });
    }
    throw new Error('the read never ended');
  };
  const started = Date.now();
  const r = await s.data('website_onboard', { url: `http://127.0.0.1:${site.port}`, relation: null, relationKind: 'own' });
  assert.equal(r.siteId, r.site.id);
  const read = await settled(r.siteId);
  assert.deepEqual([read.pageCount, read.memoryCount, read.lastScanError, read.syncDone], [3, 3, null, 0]);
  assert.ok(read.lastScanAt >= started);

  const local = await s.data('website_onboard', { url: `http://localhost:${site.port}`, relation: null, relationKind: 'own' });
  const failed = await settled(local.siteId);
  assert.equal(failed.lastScanError.error, 'unreachable');
  assert.match(failed.lastScanError.reason, /on this computer or a private network/);
  assert.ok(failed.lastScanError.at >= started);
});

test('addresses on this computer or a private network are told apart from public ones', () => {
  const cases = [
    ['127.0.0.1', true], ['10.1.2.3', true], ['172.16.0.1', true], ['172.32.0.1', false], ['192.168.1.1', true],
    ['169.254.169.254', true], ['100.64.0.1', true], ['0.0.0.0', true], ['::1', true], ['fe80::1', true], ['fd00::1', true],
    ['::ffff:127.0.0.1', true], ['::ffff:8.8.8.8', false], ['8.8.8.8', false], ['2606:4700::1111', false], ['not an address', true],
  ];
  for (const [address, isPrivate] of cases) assert.equal(!isPublicAddress(address), isPrivate, address);
});

test('with automatic rescans on, a site whose cadence has come round is read again by itself', async (t) => {
  const site = await testSite(t);
  const { home, dataDir } = fixtureHome(t);
  const base = `http://127.0.0.1:${site.port}`;
  const longAgo = Date.now() - 40 * 86400000;
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dataDir, 'websites.json'), JSON.stringify({
    sites: [{ id: 's1', url: base, relationKind: 'own', addedAt: longAgo, lastScanAt: longAgo }], auto: true, cadenceDays: 30,
  }));
  const env = {
    NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_WEB_HOSTS: `127.0.0.1:${site.port}`,
    NORVA_TOVAK_TEST_WEB_TIMEOUT_MS: '300', NORVA_TOVAK_TEST_WEB_CHECK_MS: '100',
  };
  const s = await startServer(t, { home, env });
  let st;
  for (let i = 0; i < 300; i += 1) {
    st = (await s.data('website_status', {})).sites[0];
    if (st.lastScanAt > longAgo && !st.syncing) break;
    await new Promise((r) => { setTimeout(r, 20); });
  }
  assert.ok(st.lastScanAt > longAgo, 'read again');
  assert.equal(st.pageCount, 3);
  // Once read, the site is not due again before its cadence.
  const seen = site.seen.length;
  await new Promise((r) => { setTimeout(r, 400); });
  assert.equal(site.seen.length, seen, 'not read again before its cadence');
});
