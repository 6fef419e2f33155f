import { useId, useState, type ReactNode } from 'react';
import { useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { platform, shortcut } from '../../lib/platform';
import { setStartOn, startOn, type StartOn } from '../../lib/preview';
import { api, errorText } from '../../api/call';
import { useAppState } from '../../frame/appState';
import { SignInForm } from '../../components/account/SignInForm';
import { Button, ErrorLine } from '../../ui';
import { BotIcons } from './botIcons';
import { CHAT_KEYS, readBusyMode, readReplyStyle, readSettleDays, SETTLE_DAYS, store, type BusyMode, type ReplyStyle } from '../../model/chatPrefs';

// The sections of Settings small enough to live together, Account and Chat,
// and the pieces every section draws with.

interface Choice<T> {
  value: T;
  title: string;
  text?: string;
  tag?: string;
}

/** A titled set of choices, one of which is picked. */
export function Choices<T extends string | number>({
  title,
  choices,
  value,
  onChange,
  children,
}: {
  title: string;
  choices: Choice<T>[];
  value: T;
  onChange: (v: T) => void;
  children?: ReactNode;
}) {
  const name = useId();
  return (
    <fieldset className="settings-choices">
      <legend>{title}</legend>
      {choices.map((c) => (
        <label key={String(c.value)} className="settings-choice">
          <input type="radio" name={name} checked={value === c.value} onChange={() => onChange(c.value)} />
          <span>
            <span className="settings-choice-title">
              {c.title}
              {c.tag && <span className="chip">{c.tag}</span>}
            </span>
            {c.text && <span className="muted">{c.text}</span>}
          </span>
        </label>
      ))}
      {children}
    </fieldset>
  );
}

/** A setting: its title and line on the left, its control on the right; `note` (how an action went) goes under the line, keeping the controls in one column. */
export function Row({ title, text, note, children }: { title: string; text?: ReactNode; note?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <h3 className="settings-row-title">{title}</h3>
        {text && <p className="muted">{text}</p>}
        {note}
      </div>
      {children}
    </div>
  );
}

export function PageHead({ title, lead }: { title: string; lead?: string }) {
  return (
    <header>
      <h2 className="settings-heading">{title}</h2>
      {lead && <p className="muted">{lead}</p>}
    </header>
  );
}

// ---- Chat -------------------------------------------------------------------

export function ChatSection({ openArchived }: { openArchived: () => void }) {
  const [style, setStyle] = useState<ReplyStyle>(readReplyStyle);
  const [busy, setBusy] = useState<BusyMode>(readBusyMode);
  const [settle, setSettle] = useState(() => readSettleDays());
  useWindowEvent(WINDOW_EVENTS.replyStyle, () => setStyle(readReplyStyle()));
  useWindowEvent(WINDOW_EVENTS.busyMode, () => setBusy(readBusyMode()));
  useWindowEvent(WINDOW_EVENTS.settleDays, () => setSettle(readSettleDays()));
  const other = platform() === 'mac' ? '⌘Enter' : shortcut('Enter');
  return (
    <section aria-label="Chat">
      <PageHead title="Chat" lead="How your bots' replies read in a chat." />
      <Choices
        title="Reply style"
        value={style}
        onChange={(v) => {
          setStyle(v);
          store(...CHAT_KEYS.replyStyle, v);
        }}
        choices={[
          {
            value: 'quiet',
            title: 'Quiet',
            text: 'Just your message and the answer. No thinking or steps while it works, only a small working line. Details, questions, approvals and errors still show.',
          },
          {
            value: 'brief',
            title: 'Brief',
            tag: 'Default',
            text: 'The outcome in a line or three, like a good update from a busy colleague. The full report is one click away under Details.',
          },
          { value: 'full', title: 'Full', text: 'The brief, with the full report already open under it.' },
        ]}
      />
      <Choices
        title="When a bot is busy, new messages"
        value={busy}
        onChange={(v) => {
          setBusy(v);
          store(...CHAT_KEYS.busyMode, v);
        }}
        choices={[
          { value: 'queue', title: 'Queue', tag: 'Default', text: 'Your message waits and the bot reads it as soon as it finishes the current answer.' },
          { value: 'steer', title: 'Steer', text: 'The bot stops where it is and carries on with your message in mind. What it already wrote stays.' },
        ]}
      >
        <p className="muted">
          <kbd>{other}</kbd> does the other one, just for that message.
        </p>
      </Choices>
      <Choices
        title="Settle quiet threads"
        value={settle}
        onChange={(v) => {
          setSettle(v);
          store(...CHAT_KEYS.settleDays, v);
        }}
        choices={SETTLE_DAYS.map((d) => ({ value: d, title: d === 0 ? 'Off' : `${d} days` }))}
      >
        <p className="muted">
          A finished thread you have read moves to Settled by itself once you are elsewhere. One you have not read yet waits this long.
          Threads that are working or need you, pinned ones, and ones you set to Keep open always stay.
        </p>
      </Choices>
      <Row title="Archived threads" text="Settled and closed threads, from every bot. Search them, put one back in its bot's list, or delete it for good.">
        <Button onClick={openArchived}>Open</Button>
      </Row>
    </section>
  );
}

// ---- Account ------------------------------------------------------------------

export function AccountSection() {
  const { theme, setTheme } = useAppState();
  const [start, setStart] = useState<StartOn>(startOn);
  useWindowEvent(WINDOW_EVENTS.startOn, () => setStart(startOn()));
  return (
    <section aria-label="Account">
      <PageHead title="Account" lead="Your account, and how Norva looks on this computer." />
      <Profile />
      <h3 className="settings-row-title" data-anchor="group">
        Appearance
      </h3>
      <div>
        <Choices
          title="Theme"
          value={theme}
          onChange={setTheme}
          choices={[
            { value: 'light', title: 'Light' },
            { value: 'dark', title: 'Dark' },
          ]}
        >
          <p className="muted">Light or dark, on this computer.</p>
        </Choices>
        <Choices
          title="Start Norva on"
          value={start}
          onChange={(s) => {
            setStart(s);
            setStartOn(s);
          }}
          choices={[
            { value: 'bots', title: 'Bots' },
            { value: 'memory', title: 'Memory' },
          ]}
        >
          <p className="muted">Memory opens Norva on your memory and keeps bots one click away.</p>
        </Choices>
        <BotIcons />
      </div>
    </section>
  );
}

/** Signed in: who, and a way out. Signed out: the sign-in form itself, so every "Sign in" leads somewhere. */
function Profile() {
  const { capabilities, refreshCapabilities } = useAppState();
  const [leaving, setLeaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { signedIn, account } = capabilities;
  const signOut = async () => {
    setLeaving(true);
    setError(null);
    try {
      await api.teamLogout();
      refreshCapabilities();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLeaving(false);
    }
  };
  return (
    <div className="settings-profile">
      <h3 className="settings-row-title" data-anchor="group">
        Profile
      </h3>
      {signedIn ? (
        <Row title={account ? account.name ?? account.email : 'Signed in'} text={account?.name ? account.email : undefined}>
          <Button disabled={leaving} onClick={() => void signOut()}>
            {leaving ? 'Signing out...' : 'Sign out'}
          </Button>
        </Row>
      ) : (
        <SignInForm compact title="Sign in or create your free account" onSignedIn={refreshCapabilities} />
      )}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
