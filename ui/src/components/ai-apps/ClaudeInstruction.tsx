import { useState } from 'react';
import { api } from '../../api/call';
import { Button } from '../../ui';
import { useCopied } from './useCopied';

export const CLAUDE_SETTINGS_URL = 'https://claude.ai/settings/general';

export const claudeInstruction = (serverName: string): string =>
  `I use Norva as my memory (it is connected to you as a connector / MCP server named "${serverName}"). For anything about me, my work, the people, companies, products, projects, and tools in my world, or any topic I likely have a view on (for example marketing, LinkedIn, writing, pricing, hiring), use the Norva tools to recall my context first, without waiting for me to ask: recall my opinions, knowledge, decisions, and any guidelines or playbooks I have on the subject, not just facts. And keep it current: when a durable, reusable fact comes up, save it back to Norva. Be selective (not every message is a memory), and search for an existing memory to update before adding a new one.`;

function Body({ serverName }: { serverName: string }) {
  const [copied, copy] = useCopied(1400);
  const text = claudeInstruction(serverName);
  return (
    <>
      <p className="muted">
        Add this to Claude's personal instructions so it recalls and saves your memories automatically. Paste it at the end of what's already there.
      </p>
      <blockquote className="aiapps-instruction">{text}</blockquote>
      <div className="aiapps-row">
        <Button icon="copy" onClick={() => copy(text)}>
          {copied ? 'Copied' : 'Copy instruction'}
        </Button>
        <Button icon="external" onClick={() => void api.openExternal(CLAUDE_SETTINGS_URL).catch(() => {})}>
          Open Claude settings
        </Button>
      </div>
      <p className="muted small">In the page that opens: Settings → General → “Instructions for Claude”. Paste, then it saves automatically.</p>
    </>
  );
}

/** The instruction that makes Claude reach for the memory on its own: a card, or a row that folds open. */
export function ClaudeInstruction({ serverName, folded }: { serverName: string; folded?: boolean }) {
  const [open, setOpen] = useState(false);
  if (!folded) {
    return (
      <section className="aiapps-card" aria-label="Make Claude use Norva on its own">
        <h3>Make Claude use Norva on its own</h3>
        <Body serverName={serverName} />
      </section>
    );
  }
  return (
    <section className="aiapps-fold" aria-label="Make Claude use your memory automatically">
      <div className="aiapps-row">
        <span>Make Claude use your memory automatically</span>
        <Button variant="ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? 'Hide instruction' : 'Show instruction'}
        </Button>
      </div>
      {open && <Body serverName={serverName} />}
    </section>
  );
}
