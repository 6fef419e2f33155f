import { useReducer, useState } from 'react';
import { api, callCommand, failureOf } from '../../api/call';
import { Button, Icon, IconButton } from '../../ui';
import { cardReducer, cardWords, initialCard, shownCard } from './card';
import { useEveryAnswer } from '../../components/background-work/poll';

// Why memories are not being built, under the title bar; polls the build's
// coverage every 4.5 s.

export const COVERAGE_PERIOD_MS = 4500;

/** `setUpAi` opens where the AI that builds memories is chosen. */
export function ProblemCard({ setUpAi }: { setUpAi?: () => void }) {
  const [model, dispatch] = useReducer(cardReducer, initialCard);
  const [busy, setBusy] = useState(false);
  useEveryAnswer(() => api.buildCoverage(null), COVERAGE_PERIOD_MS, (reply) => dispatch({ type: 'reply', reply }));

  const card = shownCard(model);
  if (!card) return null;
  const words = cardWords(card);

  const act = async () => {
    if (words.action?.does === 'settings') {
      setUpAi?.();
      return;
    }
    setBusy(true);
    try {
      const reply = await callCommand('build_retry_failed');
      if (!failureOf(reply)) dispatch({ type: 'restarted' });
    } catch {
      /* the card stays as it was; the button comes back */
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="bw-card bw-problem" aria-label="Memory building" data-card={card.state}>
      <Icon name="alert" size={18} />
      <div className="bw-problem-text">
        <p className="bw-problem-title">{words.title}</p>
        {words.lines.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
      {words.action && (
        <Button variant={words.action.does === 'retry' ? 'primary' : 'secondary'} disabled={busy} onClick={() => void act()}>
          {busy ? words.action.busy : words.action.label}
        </Button>
      )}
      <IconButton icon="close" label="Hide" title="Hide" onClick={() => dispatch({ type: 'dismiss' })} />
    </section>
  );
}
