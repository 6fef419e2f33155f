// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build, type Plugin, type Rollup } from 'vite';

// The first paint loads the entry chunk and the chunks it imports statically;
// every screen must stay out of them, so that adding screens never makes the
// window slower to appear. Builds the interface as it is, then again with one
// more classic view whose module is large, and compares.

const ui = decodeURIComponent(new URL('../../', import.meta.url).pathname);
const FIXTURE = 'virtual:fixture-screen';
const MARKER = 'fixture-screen-body';
// 24 KB of text that no minifier or compressor can shrink much.
const BODY = Array.from({ length: 2000 }, (_, i) => `${MARKER}-${(i * 7919) % 104729}`).join(' ');

/** Adds one view to the screens map, drawn by a module with a large body. */
const oneMoreScreen: Plugin = {
  name: 'one-more-screen',
  resolveId: (id) => (id === FIXTURE ? `\0${FIXTURE}` : null),
  load: (id) => (id === `\0${FIXTURE}` ? `const BODY = ${JSON.stringify(BODY)};\nexport default function FixtureScreen() { return BODY; }\n` : null),
  transform(code, id) {
    if (!id.endsWith('/src/frame/screens.tsx')) return null;
    const map = 'export const classicViews = defineViews({';
    if (!code.includes(map)) throw new Error('the classic views map is not where this test adds its view');
    return code.replace(map, `${map}\n  fixture: { label: 'Fixture', nav: 'main', screen: lazyScreen(() => import('${FIXTURE}')) },`);
  },
};

interface FirstPaint {
  /** The entry chunk's size in bytes. */
  entryBytes: number;
  /** The code of the entry and of every chunk it imports statically. */
  code: string;
  moduleIds: string[];
  /** Every other chunk's code. */
  lazyCode: string;
}

async function buildFirstPaint(plugins: Plugin[]): Promise<FirstPaint> {
  const out = await build({
    root: ui,
    configFile: `${ui}vite.config.ts`,
    logLevel: 'silent',
    plugins,
    build: { write: false },
  });
  const [first] = (Array.isArray(out) ? out : [out]) as Rollup.RollupOutput[];
  const chunks = first!.output.filter((o): o is Rollup.OutputChunk => o.type === 'chunk');
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const entry = chunks.find((c) => c.isEntry);
  if (!entry) throw new Error('no entry chunk');
  const seen = new Set<Rollup.OutputChunk>();
  const visit = (c: Rollup.OutputChunk) => {
    if (seen.has(c)) return;
    seen.add(c);
    for (const f of c.imports) {
      const next = byName.get(f);
      if (next) visit(next);
    }
  };
  visit(entry);
  return {
    entryBytes: new TextEncoder().encode(entry.code).length,
    code: [...seen].map((c) => c.code).join('\n'),
    moduleIds: [...seen].flatMap((c) => c.moduleIds),
    lazyCode: chunks.filter((c) => !seen.has(c)).map((c) => c.code).join('\n'),
  };
}

describe('first paint', () => {
  const env = process.env.NODE_ENV;
  let before: FirstPaint;
  let after: FirstPaint;

  beforeAll(async () => {
    process.env.NODE_ENV = 'production';
    before = await buildFirstPaint([]);
    after = await buildFirstPaint([oneMoreScreen]);
  }, 240_000);
  afterAll(() => {
    process.env.NODE_ENV = env;
  });

  it('holds no screen module', () => {
    expect(before.moduleIds.filter((id) => id.includes('/src/screens/'))).toEqual([]);
    expect(before.moduleIds.some((id) => id.endsWith('/src/frame/screens.tsx'))).toBe(true);
  });

  it('does not grow with a screen added: only its entry in the map lands there', () => {
    expect(BODY.length).toBeGreaterThan(20_000);
    expect(after.code).not.toContain(MARKER);
    expect(after.lazyCode).toContain(MARKER);
    expect(after.entryBytes - before.entryBytes).toBeLessThan(256);
  });
});
