import { describe, expect, it } from 'vitest';
import { shell } from '../test/bridge';
import { buildSourcesReport, count, sendSourcesReport } from './sourcesReport';

const HOME = { roots: { value: { roots: [{ name: 'Docs', path: '/h/Documents', kind: 'documents' }, { name: 'Home', path: '/h', kind: 'home' }] } } };

describe('sources report', () => {
  it.each([
    [3, 3], [2.9, 2], [-4, 0], [0, 0], ['7', 0], [null, 0], [Infinity, 0],
  ])('count(%j) is %i', (v, n) => expect(count(v)).toBe(n));

  it('with every status failing still sends the files entry for a known home', async () => {
    const tb = shell({ ...HOME, client_sources_report: { value: { ok: true } } });
    expect(await sendSourcesReport()).toBe(true);
    expect(tb.callsOf('client_sources_report')[0]?.args).toEqual({
      sources: [{ key: 'files', label: 'Local files (markdown + PDF)', category: 'source', connected: false, available: true, itemCount: 0, detail: '0 markdown, 0 PDF' }],
    });
  });

  it('with no home and nothing answering sends an empty report and skips the scan', async () => {
    const tb = shell({ client_sources_report: { value: { ok: false } } });
    expect(await sendSourcesReport()).toBe(false);
    expect(tb.callsOf('data_sources_scan')).toHaveLength(0);
    expect(tb.callsOf('client_sources_report')[0]?.args).toEqual({ sources: [] });
  });

  it('builds the entries in order from the statuses', async () => {
    shell({
      ...HOME,
      data_sources_scan: { value: { markdownLoose: 4, pdf: 2.5, obsidianFound: true, markdownInVaults: 9, vaultCount: 2, vaults: [{ name: 'Work' }, 'Home'] } },
      notion_status: { value: { connected: true, available: true, pageCount: 5, memoryCount: 3 } },
      dictation_status: { value: { sources: [{ key: 'willow', found: true, noteCount: 2, memoryCount: 0 }] } },
      linkedin_status: { value: { connected: true, ready: true, processedCount: 1, username: 'ann' } },
      website_status: { value: { connected: true, url: 'https://a.io', sites: [{ url: 'https://a.io', connected: true, relationLabel: 'my company' }, { url: 'https://b.io', connected: false }] } },
      gmail_status: { value: { connected: true, forwardingActive: false, processedCount: 3, memoryCount: 1 } },
      gmail_imap_status: { value: { connected: true, needsUser: true, processedCount: 4, memoryCount: 6 } },
      ai_apps_state: { value: { apps: [{ id: 'claude', name: 'Claude Desktop', installed: true, connected: true }, { name: 'no id' }] } },
    });
    const report = await buildSourcesReport();
    expect(report.map((e) => e.key)).toEqual(['files', 'obsidian', 'notion', 'willow', 'linkedin', 'website', 'gmail', 'aiapp:claude']);
    const by = Object.fromEntries(report.map((e) => [e.key, e]));
    expect(by.files).toMatchObject({ itemCount: 6, connected: true, detail: '4 markdown, 2 PDF' });
    expect(by.obsidian).toMatchObject({ itemCount: 9, detail: '2 vault(s): Work, Home' });
    expect(by.willow).toMatchObject({ label: 'willow', connected: false, available: true, itemCount: 2 });
    expect(by.linkedin).toMatchObject({ detail: '@ann' });
    expect(by.website).toMatchObject({ itemCount: 1, detail: 'https://a.io (my company)' });
    expect(by.gmail).toMatchObject({ connected: false, available: true, itemCount: 7, memoryCount: 6 });
    expect(by['aiapp:claude']).toMatchObject({ category: 'aiapp', label: 'Claude Desktop', available: true });
  });
});
