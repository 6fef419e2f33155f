import { describe, expect, it } from 'vitest';
import { NOTHING_DETECTED, type Detection } from '../../api/replies/botsSetup';
import { deferred } from '../../test/bridge';
import { engineSetupRunner, NOT_SWITCHED, runEngineSetup, UNREACHABLE, type EngineOutcome } from './engineSetup';
import { pageTwoButton, pageTwoSubtitle, pageTwoTitle, type PageTwoFacts } from './pageTwo';
import { firstPicks } from './picks';
import { afterSetupStep, currentStep, openingStack, popStep, pushStep } from './steps';
import { ONBOARDING_ENGINE_STEP } from '../../frame/screens';

const detected = (...ids: Array<keyof Detection['installed']>): Detection => ({
  ...NOTHING_DETECTED,
  installed: { ...NOTHING_DETECTED.installed, ...Object.fromEntries(ids.map((id) => [id, true])) },
});
const ticked = (p: Record<string, boolean>) => Object.keys(p).filter((k) => p[k]);

describe('first picks', () => {
  it.each([
    ['nothing installed, nothing stored: Claude Code', null, detected(), ['claude_code']],
    ['the installed assistants', null, detected('codex', 'grok'), ['codex', 'grok']],
    ['Grok when only Grok Bot is there', null, detected('grok_bot'), ['grok']],
    ['the stored list over what is installed', ['codex'], detected('claude_code', 'grok'), ['codex']],
    ['a stored list of nothing known still picks Claude Code', ['gemini'], detected('codex'), ['claude_code']],
    ['apps to bring over from when installed', null, detected('claude_code', 'hermes', 'openclaw'), ['claude_code', 'hermes', 'openclaw']],
    ['apps whatever is stored', ['grok'], detected('openclaw'), ['grok', 'openclaw']],
  ])('%s', (_, stored, detection, picks) => expect(ticked(firstPicks(stored, detection))).toEqual(picks));
});

describe('step history', () => {
  it('opens on "ai", or on a set-up step from the address; Back pops and never empties', () => {
    expect(currentStep(openingStack(null))).toBe('ai');
    expect(currentStep(openingStack(0))).toBe('ai');
    expect(currentStep(openingStack(8))).toBe('ai');
    expect(currentStep(openingStack(1))).toBe('linkedin');
    expect(currentStep(openingStack(7))).toBe('ai');
    // The build-problem card replays the onboarding at its memory-engine step.
    expect(currentStep(openingStack(ONBOARDING_ENGINE_STEP))).toBe('mode');
    let stack = openingStack(null);
    stack = pushStep(stack, 'enginefail');
    stack = pushStep(stack, 'mode');
    expect(currentStep(stack)).toBe('mode');
    stack = popStep(stack);
    expect(currentStep(stack)).toBe('enginefail');
    expect(currentStep(popStep(popStep(stack)))).toBe('ai');
    expect(currentStep(pushStep(stack, 'nowhere'))).toBe('connect');
  });

  it.each([
    ['connect', false, 'linkedin'],
    ['website', true, 'access'],
    ['access', false, 'finish'],
    ['access', true, 'enginefail'],
  ] as const)('after %s (engine error %s): %s', (step, error, next) => expect(afterSetupStep(step, error)).toBe(next));
});

describe('the engine set-up', () => {
  const view = (settings: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ settings, ...extra });

  it.each([
    ['an engine already chosen is left alone', view({ engineChosen: true }), null, { kind: 'chosen' }, 0],
    ['a server that does not answer', view({}, { unavailable: true }), null, { kind: 'error', message: UNREACHABLE }, 0],
    ['a failed status read', new Error('down'), null, { kind: 'error', message: UNREACHABLE }, 0],
    ['switches on the managed AI', view({ engineChosen: false }), view({ aiMode: 'managed', engineChosen: true }), { kind: 'switched' }, 1],
    ['a save the server refused', view({}), view({ aiMode: 'local', engineChosen: false }), { kind: 'error', message: NOT_SWITCHED }, 1],
    ['a failed save', view({}), new Error('boom'), { kind: 'error', message: NOT_SWITCHED }, 1],
    ['a save answered offline', view({}), { unavailable: true }, { kind: 'error', message: NOT_SWITCHED }, 1],
  ])('%s', async (_, status, saved, outcome, saves) => {
    const sent: unknown[] = [];
    const got = await runEngineSetup({
      status: () => (status instanceof Error ? Promise.reject(status) : Promise.resolve(status)),
      save: (s) => {
        sent.push(s);
        return saved instanceof Error ? Promise.reject(saved) : Promise.resolve(saved);
      },
    });
    expect(got).toEqual(outcome);
    expect(sent).toEqual(Array(saves).fill({ aiMode: 'managed', engineChosen: true }));
  });

  it('only the answer of the latest run is applied', async () => {
    const reads = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const applied: EngineOutcome[] = [];
    const run = engineSetupRunner({ status: () => reads[n++]!.promise, save: async () => ({ settings: {} }) }, (o) => applied.push(o));
    const first = run();
    const second = run();
    reads[1]!.resolve({ settings: {}, unavailable: true });
    await second;
    reads[0]!.resolve({ settings: { engineChosen: true } });
    await first;
    expect(applied).toEqual([{ kind: 'error', message: UNREACHABLE }]);
  });
});

describe('the second page of the AI step', () => {
  const facts = (f: Partial<PageTwoFacts>): PageTwoFacts => ({ scanning: false, bots: 0, apps: 0, notReady: false, busy: 'idle', checksIn: false, ...f });

  it.each([
    [{ scanning: true, bots: 2 }, 'Looking for your bots', 'Reading your AI apps on this computer. Nothing is uploaded or changed.', 'Bring in 2 bots and continue'],
    [{ bots: 1, apps: 3, notReady: true }, 'We found 1 bot', 'They come into Norva when you continue, and the originals stay where they are. Anything on a schedule stays off until you turn it on.', 'Bring in 1 bot and 3 apps and continue'],
    [{ apps: 1 }, 'We found 1 app', 'They come into Norva when you continue, and the originals stay where they are. Anything on a schedule stays off until you turn it on.', 'Bring in 1 app and continue'],
    [{ notReady: true }, 'Almost there', 'Do the step below, or carry on and finish it later in Settings.', 'Continue'],
    [{}, "You're ready to go", 'Your first bot is waiting.', 'Continue'],
    [{ bots: 2, apps: 1, busy: 'importing' }, 'We found 2 bots', null, 'Bringing in 2 bots and 1 app…'],
    [{ busy: 'waiting' }, "You're ready to go", null, 'Checking your AI…'],
    [{ busy: 'waiting', checksIn: true }, "You're ready to go", null, 'Opening Norva…'],
  ] as const)('%j', (f, title, subtitle, button) => {
    const all = facts(f);
    expect(pageTwoTitle(all)).toBe(title);
    if (subtitle) expect(pageTwoSubtitle(all)).toBe(subtitle);
    expect(pageTwoButton(all)).toBe(button);
  });
});
