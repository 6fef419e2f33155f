// The marks of the AI families, drawn here as simple shapes of our own in each
// family's colour, so every screen that names an assistant shows the same mark.

export type AiFamily = 'claude' | 'openai' | 'grok' | 'gemini' | 'hermes' | 'openclaw';

const FAMILY_OF: Record<string, AiFamily> = {
  claude: 'claude', claude_code: 'claude', anthropic: 'claude',
  codex: 'openai', openai: 'openai', chatgpt: 'openai',
  grok: 'grok', grok_acp: 'grok', xai: 'grok', grokbot: 'grok',
  gemini: 'gemini', gemini_cli: 'gemini', antigravity: 'gemini', google: 'gemini',
  hermes: 'hermes',
  openclaw: 'openclaw',
};

export const FAMILY_NAMES: Record<AiFamily, string> = {
  claude: 'Claude', openai: 'OpenAI', grok: 'Grok', gemini: 'Gemini', hermes: 'Hermes', openclaw: 'OpenClaw',
};

/** The family of an AI id, ignoring case; null for an id with no mark. */
export function aiFamily(id: string | null | undefined): AiFamily | null {
  return FAMILY_OF[(id ?? '').toLowerCase()] ?? null;
}

const CLAUDE = '#D97757';
const GEMINI = '#4C8DF6';

function Shape({ family }: { family: AiFamily }) {
  const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.6, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  switch (family) {
    case 'claude':
      // A burst of rounded rays.
      return (
        <g stroke={CLAUDE} strokeWidth="2.2" strokeLinecap="round">
          {[0, 30, 60, 90, 120, 150].map((a) => (
            <line key={a} x1="12" y1="4" x2="12" y2="20" transform={`rotate(${a} 12 12)`} />
          ))}
        </g>
      );
    case 'openai':
      // Three interlaced rounded links, in the text colour.
      return (
        <g {...line} strokeWidth={1.7}>
          {[0, 60, 120].map((a) => (
            <rect key={a} x="8" y="3.5" width="8" height="17" rx="4" transform={`rotate(${a} 12 12)`} />
          ))}
        </g>
      );
    case 'grok':
      // A ring cut by a slash, in the text colour.
      return (
        <g {...line} strokeWidth={2}>
          <path d="M16.5 6.2A7.5 7.5 0 1 0 18.6 15" />
          <path d="M6 19L19 4" />
        </g>
      );
    case 'gemini':
      // A four-pointed spark.
      return <path fill={GEMINI} d="M12 2c.6 5.3 4.7 9.4 10 10-5.3.6-9.4 4.7-10 10-.6-5.3-4.7-9.4-10-10 5.3-.6 9.4-4.7 10-10z" />;
    case 'hermes':
      // A winged arrow, line-drawn.
      return (
        <g {...line}>
          <path d="M4 12h14M14 8l4 4-4 4" />
          <path d="M6 12c0-3 2-5 5-6M8 12c0-2 1.5-3.5 3.5-4" />
        </g>
      );
    case 'openclaw':
      // Three curved claws, line-drawn.
      return (
        <g {...line}>
          <path d="M6 19c0-6 2-10 5-13M11 20c0-6 1.5-10 4-13M16 20c0-5 1.5-8 3.5-10" />
        </g>
      );
  }
}

/**
 * An AI's mark. Its accessible label is the family's name unless one is given;
 * an empty label makes it decoration beside a name that already says who it is.
 * An id without a family draws nothing.
 */
export function AiLogo({ ai, size = 18, label }: { ai: string | null | undefined; size?: number; label?: string }) {
  const family = aiFamily(ai);
  if (!family) return null;
  const name = label ?? FAMILY_NAMES[family];
  return (
    <svg
      className="ai-logo"
      data-family={family}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      {...(name ? { role: 'img', 'aria-label': name } : { 'aria-hidden': true })}
    >
      <Shape family={family} />
    </svg>
  );
}
