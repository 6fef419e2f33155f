import { describe, expect, it } from 'vitest';
import { readCustomTest, readMemoryEngine, readServerSaved } from './aiSettings';
import { readOutlookStatus } from './services';

describe('the replies of the own model server pages', () => {
  it.each([
    ['the engine and its host', { kind: 'ollama', host: 'http://127.0.0.1:11434' }, { kind: 'ollama', host: 'http://127.0.0.1:11434' }],
    ['the engine under its older name', { engine: 'lmstudio' }, { kind: 'lmstudio', host: null }],
    ['no reply', null, null],
  ])('the memory engine: %s', (_name, reply, engine) => expect(readMemoryEngine(reply)).toEqual(engine));

  it('reads a custom test and a saved server, a wrong-typed field as if it were missing', () => {
    expect(readCustomTest({ ok: true, model: 'qwen', ms: 420 })).toEqual({ model: 'qwen', ms: 420 });
    expect(readCustomTest({ ok: true, model: 7, ms: '420' })).toEqual({ model: null, ms: 0 });
    expect(readServerSaved({ ok: true, server: { id: 's1' }, reachable: false })).toEqual({ id: 's1', reachable: false });
    expect(readServerSaved({ ok: true, server: 's1' })).toEqual({ id: null, reachable: true });
  });

  it('reads the Outlook add-in status, naming Norva when the reply names nothing', () => {
    expect(readOutlookStatus({ available: true, product_name: 'Acme', last_error: null })).toEqual({ available: true, name: 'Acme', error: null });
    expect(readOutlookStatus('down')).toEqual({ available: false, name: 'Norva', error: null });
  });
});
