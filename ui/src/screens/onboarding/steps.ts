// The onboarding's steps and where "next" and "Back" lead. Steps are kept as
// indexes into one fixed order; a history stack remembers how the user got
// to the current one.

export const STEP_IDS = ['connect', 'linkedin', 'website', 'access', 'mode', 'brain', 'enginefail', 'ai'] as const;
export type StepId = (typeof STEP_IDS)[number];

/** The set-up pages, in the order of their step bar. */
export const SETUP_STEPS = ['connect', 'linkedin', 'website', 'access'] as const satisfies readonly StepId[];
export type SetupStep = (typeof SETUP_STEPS)[number];

export const indexOf = (id: string): number => Math.max(0, (STEP_IDS as readonly string[]).indexOf(id));

/** Opened at a set-up step (1 to 7 from the page address), else at "ai". */
export function openingStack(startStep: number | null): number[] {
  if (startStep !== null && Number.isInteger(startStep) && startStep >= 1 && startStep < STEP_IDS.length) return [startStep];
  return [indexOf('ai')];
}

export const currentStep = (stack: readonly number[]): StepId => STEP_IDS[stack[stack.length - 1] ?? indexOf('ai')] ?? 'ai';

/** Going to a step pushes it; an unknown id goes to the first step. */
export const pushStep = (stack: readonly number[], id: string): number[] => [...stack, indexOf(id)];

/** "Back" pops the stack, never past its first step. */
export const popStep = (stack: readonly number[]): number[] => (stack.length > 1 ? stack.slice(0, -1) : [...stack]);

export const isSetupStep = (id: StepId): id is SetupStep => (SETUP_STEPS as readonly string[]).includes(id);

/** Where a set-up page's "Continue" leads: the next page, or after the last one "enginefail" or the end. */
export function afterSetupStep(id: SetupStep, engineError: boolean): StepId | 'finish' {
  const i = SETUP_STEPS.indexOf(id);
  if (i < SETUP_STEPS.length - 1) return SETUP_STEPS[i + 1]!;
  return engineError ? 'enginefail' : 'finish';
}

/** "<n> bot" for one, "<n> bots" otherwise. */
export const counted = (n: number, noun: string): string => `${n} ${noun}${n === 1 ? '' : 's'}`;
