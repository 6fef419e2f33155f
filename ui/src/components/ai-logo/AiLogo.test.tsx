import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { aiFamily, AiLogo } from './AiLogo';

describe('AI family marks', () => {
  it.each([
    ['claude_code', 'claude'], ['ANTHROPIC', 'claude'], ['codex', 'openai'], ['ChatGPT', 'openai'],
    ['grok_acp', 'grok'], ['grokbot', 'grok'], ['gemini_cli', 'gemini'], ['antigravity', 'gemini'],
    ['hermes', 'hermes'], ['openclaw', 'openclaw'], ['open_model', null], ['', null], [null, null],
  ])('%s is of the family %s', (id, family) => {
    expect(aiFamily(id)).toBe(family);
  });

  it('names its family unless told otherwise, hides itself with an empty label, and draws nothing for an unknown id', () => {
    const { container } = render(
      <>
        <AiLogo ai="claude_code" />
        <AiLogo ai="codex" label="ChatGPT" />
        <AiLogo ai="grok" label="" />
        <AiLogo ai="mistral" />
      </>,
    );
    expect(screen.getAllByRole('img').map((i) => i.getAttribute('aria-label'))).toEqual(['Claude', 'ChatGPT']);
    expect(container.querySelectorAll('svg')).toHaveLength(3);
    expect(container.querySelector('svg[data-family="grok"]')!.getAttribute('aria-hidden')).toBe('true');
  });

  it('draws Claude and Gemini in their family colours and the others in the text colour', () => {
    const { container } = render(
      <>
        <AiLogo ai="claude" />
        <AiLogo ai="gemini" />
        <AiLogo ai="openai" />
      </>,
    );
    const html = (f: string) => container.querySelector(`svg[data-family="${f}"]`)!.innerHTML;
    expect(html('claude')).toContain('#D97757');
    expect(html('gemini')).toContain('#4C8DF6');
    expect(html('openai')).toContain('currentColor');
  });
});
