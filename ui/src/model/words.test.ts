import { describe, expect, it } from 'vitest';
import failureWords from '../../../tovak/lib/failure-words.json';
import { PROBLEM_WORDS } from '../screens/diagnostics/report';
import { answerErrorText, ENDED_TEXT } from './approvals';
import { FIELD_WORDS, fieldWords, rawCodeIn, SIGN_IN_WORDS, signInWords } from './words';

// Every catalogue of words a screen shows in place of a code, with the brain
// server's words for a failed start of the AI engine: none of them may carry a
// raw code, an exit status or a field name.

const texts = (o: unknown): string[] => (typeof o === 'string' ? [o] : o && typeof o === 'object' ? Object.values(o).flatMap(texts) : []);

describe('the words that stand in for codes', () => {
  it('tell a raw code from words', () => {
    const raw = ['The AI engine was stopped from outside Norva (exit 137).', 'spawn E2BIG', 'api_key', 'saidByApp', 'It stopped with code 1.', 'approval_not_pending'];
    expect(raw.map((t) => rawCodeIn(t) !== null)).toEqual(raw.map(() => true));
    expect(rawCodeIn("There is an invisible control character in the bot's memory. Claude.ai works.")).toBeNull();
  });

  it.each([
    ['field words', texts(FIELD_WORDS)],
    ['sign-in words', texts(SIGN_IN_WORDS)],
    ['kinds of run problems', texts(PROBLEM_WORDS)],
    ["the AI engine's failures", texts(failureWords)],
    ['answers to a closed request', ['approval_not_pending', 'approval_expired'].map(answerErrorText)],
    ['fields and methods no catalogue names', [fieldWords('run_started_at'), fieldWords('saidByApp'), signInWords('oauth_device_token')]],
  ])('%s read as words', (_what, list) => {
    expect(list.length).toBeGreaterThan(0);
    expect(list.filter((t) => rawCodeIn(t) !== null)).toEqual([]);
  });

  it('an expired request is not said to have been handled', () => {
    expect(answerErrorText('approval_expired')).toBe(ENDED_TEXT);
  });
});
