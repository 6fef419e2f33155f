// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The interface's floors, bottom first. A file imports only from its own floor and the floors under
// it; a screen's folder imports no other screen's folder (a piece two screens share lives in
// components/ or model/, and a part of one screen that another shows is reached through the screens
// map of frame/screens.tsx, whose lazy imports are the one way up); and every file stands on a floor,
// so a new folder is placed before it is used. Tests may reach into the folder they test.

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..');
// A relative import or re-export, static or lazy, in either quote; the lazy form is told apart.
const IMPORT = /(?:\bfrom\s*|\bimport\s+|\bimport\s*(\()\s*)(['"])(\.{1,2}\/[^'"]+)\2/g;
const SCREEN_MAP = 'frame/screens.tsx';

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

// The folders and top-level files (named without .ts/.tsx) of src/ on each floor, bottom first.
const FLOORS: readonly (readonly string[])[] = [
  ['config'], // the build's settings
  ['shell'], // the bridge to the native side, and the test bridge with its fixtures
  ['lib'], // helpers that know no screen: JSON, events, storage, links
  ['api'], // typed calls and the readers of their replies
  ['model'], // plain logic several screens share
  ['ui'], // the kit: buttons, fields, dialogs, icons
  ['dictation'], // dictation's audio, stream and notes
  ['components'], // shared React pieces that know Norva's data
  ['spine'], // the Spine window
  ['frame', 'classic'], // the main window's frame, and the classic view it shows
  ['screens'], // one folder a screen
  ['App', 'main', 'styles.css'], // the entry, which picks the window
  ['test'], // support for the tests
];

interface Place {
  floor: number;
  /** "screens/<name>" for a file of a screen, else its top folder or file under src/. */
  room: string;
}

function placeOf(path: string): Place | null {
  const [top = '', name] = relative(src, path).split('/');
  const key = name === undefined ? top.replace(/\.tsx?$/, '') : top;
  const floor = FLOORS.findIndex((names) => names.includes(key));
  if (floor < 0) return null;
  return { floor, room: top === 'screens' && name ? `screens/${name}` : key };
}

/** Each file on no floor, and each import that crosses a rule, as "<file> imports <target>". */
function crossings(files: readonly { path: string; text: string }[]): string[] {
  const out: string[] = [];
  for (const { path, text } of files) {
    const file = relative(src, path);
    const from = placeOf(path);
    if (!from) {
      out.push(`${file} stands on no floor`);
      continue;
    }
    for (const m of text.matchAll(IMPORT)) {
      const target = resolve(dirname(path), m[3]!);
      const to = placeOf(target);
      if (!to) continue; // a file of src/ on no floor is named as such
      const screenToScreen = from.room.startsWith('screens/') && to.room.startsWith('screens/') && from.room !== to.room;
      const throughScreenMap = file === SCREEN_MAP && m[1] === '(' && to.room.startsWith('screens/');
      const upward = to.floor > from.floor && !throughScreenMap;
      if (screenToScreen || upward) out.push(`${file} imports ${relative(src, target)}`);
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
        { path: at('model/rail.ts'), text: 'import { Markdown } from "../components/markdown";\nimport { str } from "../lib/json";' },
        { path: at('dictation/engine.ts'), text: "import {\n  Markdown,\n  type Rules,\n} from \"../components/markdown\";\nexport { config } from '../config';" },
        { path: at('spine/SpineApp.tsx'), text: "import { useAppState } from '../frame/appState';\nimport { BotMark } from '../components/bot-mark';" },
        { path: at('lib/links.ts'), text: "export { shell } from '../test/bridge';" },
        { path: at('App.tsx'), text: "import { MainRoot } from './frame/MainRoot';\nconst SpineApp = lazy(() => import(\"./spine/SpineApp\"));" },
      ]),
    ).toEqual([
      'lib/deepLink.ts imports api/call',
      'api/replies/aiApps.ts imports components/ai-apps/manualSetup',
      'model/labels.ts imports frame/deepLink',
      'components/account/SignInForm.tsx imports frame/appState',
      'model/rail.ts imports components/markdown',
      'dictation/engine.ts imports components/markdown',
      'spine/SpineApp.tsx imports frame/appState',
      'lib/links.ts imports test/bridge',
    ]);
  });

  it('finds a screen that imports another screen, and a shared piece that imports a screen', () => {
    const at = (p: string) => join(src, p);
    expect(
      crossings([
        { path: at('screens/settings/index.tsx'), text: "import Diagnostics from '../diagnostics';\nimport { Button } from '../../ui';" },
        { path: at('components/approvals/cards.tsx'), text: "import { Markdown } from '../../screens/brain/Markdown';" },
        { path: at('screens/bots-home/index.tsx'), text: "const Sheet = lazy(() => import('../apps/AppsSheet'));\nimport './bots-home.css';" },
        { path: at('frame/screens.tsx'), text: "const s = lazyScreen(() => import('../screens/apps/AppsSheet'));\nimport type { Props } from '../screens/notes';" },
        { path: at('frame/AppView.tsx'), text: "const Notes = lazy(() => import('../screens/notes'));" },
        { path: at('shell/fixtures/memory.ts'), text: "import { sourceKind } from '../../screens/memory-page/model';" },
        { path: at('screens/memory/index.tsx'), text: 'import { Inbox } from "../inbox/Inbox";' },
      ]),
    ).toEqual([
      'screens/settings/index.tsx imports screens/diagnostics',
      'components/approvals/cards.tsx imports screens/brain/Markdown',
      'screens/bots-home/index.tsx imports screens/apps/AppsSheet',
      'frame/screens.tsx imports screens/notes',
      'frame/AppView.tsx imports screens/notes',
      'shell/fixtures/memory.ts imports screens/memory-page/model',
      'screens/memory/index.tsx imports screens/inbox/Inbox',
    ]);
  });

  it('finds a file in a folder or at the top of src/ that stands on no floor', () => {
    const at = (p: string) => join(src, p);
    expect(
      crossings([
        { path: at('widgets/Clock.tsx'), text: "import { Icon } from '../ui';" },
        { path: at('helpers.ts'), text: '' },
        { path: at('config.ts'), text: '' },
        { path: at('main.tsx'), text: "import { App } from './App';\nimport './styles.css';" },
        { path: at('classic/ClassicView.tsx'), text: "import { Guard } from '../frame/Guard';" },
        { path: at('frame/MainRoot.tsx'), text: "import { Clock } from '../widgets/Clock';" },
      ]),
    ).toEqual(['widgets/Clock.tsx stands on no floor', 'helpers.ts stands on no floor']);
  });

  it('holds for the code as it is', () => {
    const files = sources(src).map((path) => ({ path, text: readFileSync(path, 'utf8') }));
    expect(crossings(files)).toEqual([]);
  });
});
