import type { Accounts } from './accounts';
import { usageLine } from './usage';
import './planUsage.css';

/** The one-line plan usage beside an assistant; nothing until the accounts are loaded and it is installed. */
export function UsageLine({ accounts, aiId, now }: { accounts: Accounts | null; aiId: string; now?: number }) {
  const parts = usageLine(accounts, aiId, now);
  if (!parts) return null;
  return (
    <span className="usage-line">
      {parts.map((p, i) => (
        <span key={i} title={p.title} className={p.text === '·' ? 'usage-sep' : undefined} aria-hidden={p.text === '·' ? true : undefined}>
          {p.text}
        </span>
      ))}
    </span>
  );
}
