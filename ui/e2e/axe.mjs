// Accessibility check for the flows: runs axe-core in the page, in the light
// and the dark theme, and fails on any serious or critical finding. A flow
// calls it once on each screen it reaches.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let source = null;

const BLOCKING = new Set(['serious', 'critical']);

async function inject(page) {
  source ??= await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');
  // Evaluated over the debugging protocol, so no page policy stands in the way.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(source);
}

/** The blocking findings on the page as it is now, in each theme; the page's own theme is put back. */
export async function findA11yProblems(page, { themes = ['light', 'dark'] } = {}) {
  await inject(page);
  return page.evaluate(
    async ({ themes, blocking }) => {
      const root = document.documentElement;
      const own = root.getAttribute('data-theme');
      const found = [];
      try {
        for (const theme of themes) {
          root.setAttribute('data-theme', theme);
          // Colours ease from one theme to the other, and a dialog fades in; judge where they end
          // (an endless animation, such as a spinner's, has no end to wait for).
          await Promise.all(
            document
              .getAnimations()
              .filter((a) => a instanceof CSSTransition || a.effect?.getComputedTiming().iterations !== Infinity)
              .map((a) => a.finished.catch(() => {})),
          );
          // Also the check, off by default, that a control's name holds the words it shows.
          const result = await window.axe.run(document, { resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } } });
          for (const v of result.violations) {
            if (!blocking.includes(v.impact)) continue;
            found.push({ theme, id: v.id, impact: v.impact, help: v.help, targets: v.nodes.slice(0, 4).map((n) => n.target.join(' ')) });
          }
        }
      } finally {
        if (own === null) root.removeAttribute('data-theme');
        else root.setAttribute('data-theme', own);
      }
      return found;
    },
    { themes, blocking: [...BLOCKING] },
  );
}

/** Throws, naming each finding, when the page has a serious or critical accessibility problem. */
export async function checkA11y(page, where, options) {
  const found = await findA11yProblems(page, options);
  if (found.length === 0) return;
  const lines = found.map((f) => `[${f.theme}] ${f.impact} ${f.id}: ${f.help} at ${f.targets.join(', ')}`);
  throw new Error(`accessibility problems on ${where}:\n${lines.join('\n')}`);
}
