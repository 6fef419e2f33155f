// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The interface's floors: a screen's folder imports no other screen's folder (a piece two screens
// share lives in components/ or model/, and a part of one screen that another shows is reached
// through the screens map of frame/screens.tsx); components/, model/, lib/ and api/ import no
// screen at all; and below the screens, lib < api < model < components < frame, each importing
// only its own floor and the ones under it. Tests may reach into the folder they test.

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)'(\.{1,2}\/[^']+)'/g;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

const FLOORS = ['lib', 'api', 'model', 'components', 'frame'];

/** "screens/<name>" for a file of a screen, else its top folder under src/. */
function floorOf(path: string): string {
  const [top, name] = relative(src, path).split('/');
  return top === 'screens' && name ? `screens/${name}` : top ?? '';
}

/** Each import that crosses a rule, as "<file> imports <target>". */
function crossings(files: readonly { path: string; text: string }[]): string[] {
  const out: string[] = [];
  for (const { path, text } of files) {
    const from = floorOf(path);
    for (const m of text.matchAll(IMPORT)) {
      const target = resolve(dirname(path), m[1]!);
      const to = floorOf(target);
      const screenToScreen = from.startsWith('screens/') && to.startsWith('screens/') && from !== to;
      const lowerToScreen = ['components', 'model', 'lib', 'api', 'ui'].includes(from) && to.startsWith('screens/');
      const upward = FLOORS.includes(from) && FLOORS.indexOf(to) > FLOORS.indexOf(from);
      if (screenToScreen || lowerToScreen || upward) out.push(`${relative(src, path)} imports ${relative(src, target)}`);
    }
  }
  return out;
}

describe('the interface keeps its floors', () => {
  it('finds a floor that imports a higher one, and lets each import its own and lower floors', () => {
    const at = (p: string) => join(src, p);
    expect(
      crossings([
        { path: at('lib/deepLink.ts'), text: "import { api } from '../api/call';\nimport { isObj } from './json';" },
        { path: at('api/replies/aiApps.ts'), text: "import type { McpEntry } from '../../components/ai-apps/manualSetup';" },
        { path: at('model/labels.ts'), text: "import { DEEP_LINKS } from '../frame/deepLink';\nimport type { Bot } from '../api/replies/bots';" },
        { path: at('components/account/SignInForm.tsx'), text: "import { useAppState } from '../../frame/appState';\nimport { serverLabel } from '../../model/appNames';" },
        { path: at('frame/MainRoot.tsx'), text: "import { fileAddress } from '../model/fileAddress';\nimport { config } from '../config';\nimport { Button } from '../ui';" },
        { path: at('api/call.ts'), text: "import { listen } from '../shell/bridge';\nimport { previewMode } from '../lib/preview';" },
      ]),
    ).toEqual([
      'lib/deepLink.ts imports api/call',
      'api/replies/aiApps.ts imports components/ai-apps/manualSetup',
      'model/labels.ts imports frame/deepLink',
      'components/account/SignInForm.tsx imports frame/appState',
    ]);
  });

  it('finds a screen that imports another screen, and a shared piece that imports a screen', () => {
    const at = (p: string) => join(src, p);
    expect(
      crossings([
        { path: at('screens/settings/index.tsx'), text: "import Diagnostics from '../diagnostics';\nimport { Button } from '../../ui';" },
        { path: at('components/approvals/cards.tsx'), text: "import { Markdown } from '../../screens/brain/Markdown';" },
        { path: at('screens/bots-home/index.tsx'), text: "const Sheet = lazy(() => import('../apps/AppsSheet'));\nimport './bots-home.css';" },
        { path: at('frame/screens.tsx'), text: "const s = lazyScreen(() => import('../screens/apps/AppsSheet'));" },
      ]),
    ).toEqual([
      'screens/settings/index.tsx imports screens/diagnostics',
      'components/approvals/cards.tsx imports screens/brain/Markdown',
      'screens/bots-home/index.tsx imports screens/apps/AppsSheet',
    ]);
  });

  it('holds for the code as it is', () => {
    const files = sources(src).map((path) => ({ path, text: readFileSync(path, 'utf8') }));
    expect(crossings(files)).toEqual([]);
  });
});
