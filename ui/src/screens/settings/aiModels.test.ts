import { describe, expect, it } from 'vitest';
import { readModelView, type ModelView } from '../../api/replies/aiSettings';
import { backupCandidates, groupProviders, modelTags, pickArgs, plainHttpRemote, priceLine, providerLines, remembers, shownChoice, stepMark, storedTest, windowSizes } from './aiModels';

const provider = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  name: id.toUpperCase(),
  models: [{ id: `${id}-m`, label: `${id} model`, recommended: true }],
  ...fields,
});

const view = (fields: Record<string, unknown> = {}, settings: Record<string, unknown> = {}): ModelView =>
  readModelView({ settings: { mode: 'open_model', preset: null, model: null, ...settings }, providers: [], ...fields })!;

describe('open-model providers', () => {
  it('groups cloud providers by the view\'s groups, own servers left out, unknown groups in the first', () => {
    const v = view({
      groups: [
        { id: 'in_region', label: 'In your region' },
        { id: 'us_fast', label: 'Fast, in the US' },
        { id: 'global', label: 'Anywhere' },
      ],
      providers: [provider('eu1', { group: 'in_region' }), provider('us1', { group: 'us_fast' }), provider('odd', { group: 'moon' }), provider('box', { own: true })],
    });
    expect(groupProviders(v).map((g) => [g.id, g.providers.map((p) => p.id)])).toEqual([
      ['in_region', ['eu1', 'odd']],
      ['us_fast', ['us1']],
    ]);
    // Without groups, one "In your region" group holds them all.
    expect(groupProviders(view({ providers: [provider('a'), provider('b', { group: 'us_fast' })] })).map((g) => [g.label, g.providers.length])).toEqual([['In your region', 2]]);
  });

  it('writes a provider row from city, country, training and the admin\'s rules', () => {
    const cases: [Record<string, unknown>, string, string][] = [
      [{ city: 'Paris', country_name: 'France', retention_short: 'Nothing kept' }, 'A · Paris · no training', 'France · Nothing kept'],
      [{ city: 'Monaco', country_name: 'Monaco', training: true }, 'A · Monaco · may train on data', ''],
      [{ country_name: 'Germany', retention_short: '30 days' }, 'A · Germany · no training', '30 days'],
      [{ country_name: 'United States', allowed: false, blocked_by: 'region' }, 'A · United States · no training', 'Outside the regions your admin allows'],
      [{ allowed: false, blocked_by: 'provider' }, 'A · no training', 'Not allowed by your admin'],
    ];
    for (const [fields, title, under] of cases) {
      const p = view({ providers: [provider('a', fields)] }).providers[0]!;
      expect(providerLines(p)).toEqual({ title, under });
    }
  });

  it('labels a model with its origin, prices in its currency (EUR when none), rules and retirement', () => {
    const m = (fields: Record<string, unknown>) => view({ providers: [provider('a', { models: [{ id: 'x', label: 'X', ...fields }] })] }).providers[0]!.models[0]!;
    expect(modelTags(m({ recommended: true, origin: 'France', price_in: 0.2, price_out: 0.6, currency: 'USD' }))).toEqual([
      'Recommended',
      'Made in France',
      '$0.20 in, $0.60 out per million tokens',
    ]);
    expect(priceLine(m({ price_in: 1.5, price_out: 4 }))).toBe('€1.50 in, €4.00 out per million tokens');
    expect(priceLine(m({ price_in: 0.004, price_out: 2, currency: 'CHF' }))).toBe('<CHF 0.01 in, CHF 2.00 out per million tokens');
    expect(priceLine(m({ price_in: 1 }))).toBeNull();
    expect(modelTags(m({ allowed: false, retires: '2027-03-01' }))).toEqual(['Not allowed by your admin', 'Retires 2027-03-01']);
  });
});

describe('the choice', () => {
  const own = provider('box', { own: true, here: true });
  const gpu = provider('gpu1', { own: true, gpu: true });
  const cloud = provider('eu1');

  it('shows own-GPU, own server, open models or the mode', () => {
    expect(shownChoice(view({ providers: [gpu] }, { preset: 'gpu1' }), null, false)).toBe('gpu');
    expect(shownChoice(view({ providers: [own] }, { preset: 'box' }), null, false)).toBe('own');
    expect(shownChoice(view({ providers: [cloud] }, { preset: 'eu1' }), 'own', false)).toBe('own');
    expect(shownChoice(view({ providers: [cloud] }, { preset: 'eu1' }), null, false)).toBe('open');
    expect(shownChoice(view({}, { mode: 'codex' }), null, true)).toBe('gpu');
    expect(shownChoice(view({}, { mode: 'grok' }), null, false)).toBe('grok');
  });

  it('switching to open models from an own server resets to the default preset in the EU with no model', () => {
    const v = view({ providers: [own, cloud], default_preset: 'eu1' }, { preset: 'box', model: 'box-m' });
    expect(pickArgs(v, 'open', 'own')).toEqual({ mode: 'open_model', region: 'eu', preset: 'eu1', model: null });
    const onCloud = view({ providers: [own, cloud], default_preset: 'eu1' }, { mode: 'claude_code', preset: 'eu1' });
    expect(pickArgs(onCloud, 'open', 'claude_code')).toEqual({ mode: 'open_model' });
    expect(pickArgs(onCloud, 'own', 'claude_code')).toEqual({ mode: 'open_model', preset: 'box' });
    expect(pickArgs(view({ providers: [cloud] }), 'own', 'open')).toBeNull();
    expect(pickArgs(onCloud, 'claude_code', 'claude_code')).toBeNull();
    expect(pickArgs(onCloud, 'codex', 'claude_code')).toEqual({ mode: 'codex' });
  });
});

describe('tests and servers', () => {
  it('marks a step with a tick, nothing when skipped without detail, else a cross', () => {
    const v = view({}, { last_test: { verdict: 'limited', steps: [{ id: 'a', label: 'Key', ok: true }, { id: 'b', label: 'Tools', skipped: true }, { id: 'c', label: 'Model', skipped: true, detail: 'No answer' }, { id: 'd', label: 'X' }] } });
    expect(v.lastTest!.steps.map(stepMark)).toEqual(['ok', 'unchecked', 'failed', 'failed']);
    // The stored test counts only for the preset and model it was about.
    expect(storedTest(v)).not.toBeNull();
    expect(storedTest(view({}, { preset: 'eu1', last_test: { preset: 'other', model: null, verdict: 'ready', steps: [] } }))).toBeNull();
  });

  it('offers memory windows up to the largest context, and counts pages', () => {
    const p = (ctxMax: number[]) => view({ providers: [provider('box', { own: true, models: ctxMax.map((c, i) => ({ id: `m${i}`, label: 'm', ctx_max: c })) })] }).providers[0]!;
    expect(windowSizes(p([32768, 20000]))).toEqual([8192, 16384, 32768]);
    expect(windowSizes(p([]))).toEqual([8192, 16384, 32768, 65536, 131072]);
    expect(remembers(32768)).toBe('remembers about 49 pages (32k)');
    expect(remembers(100)).toBe('remembers about 1 pages (100)');
  });

  it('warns about plain http only away from this computer', () => {
    const cases: [string, boolean][] = [
      ['http://192.168.1.20:11434', true],
      ['http://gpu.example.com/v1', true],
      ['https://gpu.example.com/v1', false],
      ['http://127.0.0.1:1234/v1', false],
      ['http://localhost:8000', false],
      ['http://[::1]:8000', false],
      ['', false],
    ];
    for (const [address, warn] of cases) expect(plainHttpRemote(address), address).toBe(warn);
  });

  it('offers as backups the usable providers\' models, never the main one', () => {
    const v = view(
      {
        providers: [
          provider('box', { own: true, here: true, models: [{ id: 'a', label: 'A' }, { id: 'b', label: 'B' }] }),
          provider('eu1', { country_name: 'France', models: [{ id: 'r', label: 'R', recommended: true }, { id: 's', label: 'S' }] }),
          provider('nokey', { models: [{ id: 'z', label: 'Z' }] }),
        ],
        keys: { eu1: { saved: true, hint: '1234' } },
      },
      { preset: 'box', model: 'a' },
    );
    expect(backupCandidates(v).map((c) => [c.label, c.where])).toEqual([
      ['B · BOX', 'Stays on this computer'],
      ['R · EU1', 'Runs in France'],
    ]);
  });
});
