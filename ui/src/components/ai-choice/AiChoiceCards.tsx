import { useId, type ReactNode } from 'react';
import type { AiId } from '../../api/replies/botsSetup';
import { Icon } from '../../ui';
import { AiLogo } from '../ai-logo/AiLogo';
import './aiChoice.css';

// The cards with which a user says which AIs they use: the three command-line
// assistants their plans run on, and the agent apps to bring bots over from.
// They take data and callbacks only, so every screen that offers the choice
// draws it the same way.

export const AI_TITLES: Record<AiId, string> = {
  claude_code: 'Claude Code',
  codex: 'Codex / ChatGPT',
  grok: 'Grok',
  hermes: 'Hermes Agent',
  openclaw: 'OpenClaw',
};

/** Where each AI's bots are imported from; Grok's live with Grok Bot. */
export const IMPORT_SOURCE: Partial<Record<AiId, 'claude' | 'codex' | 'hermes' | 'openclaw'>> = {
  claude_code: 'claude',
  codex: 'codex',
  hermes: 'hermes',
  openclaw: 'openclaw',
};

/** The AI's mark: decoration beside its name, which says who it is. */
export function AiMark({ id, size = 20 }: { id: AiId; size?: number }) {
  return (
    <span className={`ai-mark ai-mark-${id}`}>
      <AiLogo ai={id} size={size} label="" />
    </span>
  );
}

export interface AiChoiceCardProps {
  id: AiId;
  checked: boolean;
  onToggle: (checked: boolean) => void;
  blurb: string;
  /** The "found" tag ("Found on this computer"), or null when not found. */
  found: string | null;
  /** The plan usage line, shown when found. */
  usage?: ReactNode;
  disabled?: boolean;
}

/** One AI as a checkbox button: its mark, title, blurb, the found tag and its plan usage. */
export function AiChoiceCard({ id, checked, onToggle, blurb, found, usage, disabled }: AiChoiceCardProps) {
  const title = useId();
  const more = useId();
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-labelledby={title}
      aria-describedby={more}
      className="ai-card"
      data-ai={id}
      disabled={disabled}
      onClick={() => onToggle(!checked)}
    >
      <span className="ai-card-box" aria-hidden="true">
        {checked && <Icon name="check" size={14} />}
      </span>
      <AiMark id={id} />
      <span className="ai-card-text">
        <span id={title} className="ai-card-title">
          {AI_TITLES[id]}
        </span>
        <span id={more} className="ai-card-more">
          <span className="ai-card-blurb">{blurb}</span>
          {found && <span className="chip ai-card-found">{found}</span>}
          {found && usage}
        </span>
      </span>
    </button>
  );
}
