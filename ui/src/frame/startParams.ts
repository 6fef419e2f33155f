import type { AiMode, Theme } from './appState';
import type { BrainState, Phase } from './screens';

export const THEMES: readonly Theme[] = ['light', 'dark'];
export const PHASES: readonly Phase[] = ['onboarding', 'app'];
export const BRAIN_STATES: readonly BrainState[] = ['off', 'downloading', 'ready'];
export const AI_MODES: readonly AiMode[] = ['local', 'cloud', 'managed', 'subscription'];

export interface StartParams {
  theme: Theme | null;
  phase: Phase | null;
  brain: BrainState | null;
  aiMode: AiMode | null;
  onboardingStep: number | null;
  view: string | null;
  /** The readiness gate starts ready and never probes. */
  skipGate: boolean;
  forceError: string | null;
}

const pick = <T extends string>(v: string | null, allowed: readonly T[]): T | null =>
  v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : null;

/** The page address opens the page in a given state; read once at load. */
export function readStartParams(search: string): StartParams {
  const p = new URLSearchParams(search);
  const ob = p.get('ob');
  const step = ob !== null && /^\d+$/.test(ob) ? Number(ob) : null;
  return {
    theme: pick(p.get('theme'), THEMES),
    phase: pick(p.get('screen'), PHASES),
    brain: pick(p.get('brain'), BRAIN_STATES),
    aiMode: pick(p.get('aiMode'), AI_MODES),
    onboardingStep: step,
    view: p.get('view'),
    skipGate: p.has('screen') || p.get('gate') === 'off',
    forceError: p.get('forceError'),
  };
}
