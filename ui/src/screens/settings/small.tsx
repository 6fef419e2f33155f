import { useEffect, useId, useState, type ReactNode } from 'react';
import type { Theme } from '../../frame/screens';
import { useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { platform, shortcut } from '../../lib/platform';
import { setStartOn, startOn, type StartOn } from '../../lib/preview';
import { inShell } from '../../shell/bridge';
import { Button, ErrorLine, Switch } from '../../ui';
import { api, errorText } from '../../api/call';
import { botsCall } from '../../api/bots';
import { lastReportLine, readReport, reportTimes, sentLine, type LastReport, type ReportSettings } from './daily';

const ACCESSIBILITY_PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility';
import { applySpine, readSpine, roomStatus, type RoomStatus, type SpinePrefs } from './spine';
import { CHAT_KEYS, readBusyMode, readReplyStyle, readSettleDays, SETTLE_DAYS, store, type BusyMode, type ReplyStyle } from './prefs';

// The sections of Settings small enough to live together: Account, Chat and
// Notifications.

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

export function Row({ title, text, children }: { title: string; text?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <h3 className="settings-row-title">{title}</h3>
        {text && <p className="muted">{text}</p>}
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

// ---- Notifications ------------------------------------------------------------

function SpineBlock() {
  const [prefs, setPrefs] = useState<SpinePrefs>(() => readSpine());
  const [room, setRoom] = useState<RoomStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const refresh = () =>
    roomStatus().then(
      (r) => setRoom(r),
      () => {},
    );
  useEffect(() => {
    void refresh();
  }, []);
  useWindowEvent('focus', () => void refresh());

  const change = (c: Partial<SpinePrefs>) => {
    setPrefs((p) => ({ ...p, ...c }));
    setError(null);
    applySpine(c).then(
      (r) => {
        setPrefs(r.prefs);
        setRoom(r.room);
      },
      (e: unknown) => setError(errorText(e)),
    );
  };
  const needsPermission = prefs.on && prefs.room && room?.supported && !room.trusted;
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Bots on the screen edge
      </h3>
      <div>
        <Row
          title="Keep my bots on the edge of the screen"
          text="A slim strip of your pinned bots that stays on top of every app. Click one to see what it is doing, answer what it is asking, or send it a message, without opening Norva."
        >
          <Switch label="Show Spine" checked={prefs.on} onChange={(on) => change({ on })} />
        </Row>
        {prefs.on && (
          <Choices
            title="Side"
            value={prefs.edge}
            onChange={(edge) => change({ edge })}
            choices={[
              { value: 'left', title: 'Left' },
              { value: 'right', title: 'Right' },
            ]}
          />
        )}
        {prefs.on && room?.supported && (
          <Row
            title="Move other windows out of the way"
            text={
              needsPermission
                ? 'Norva needs Accessibility permission to move windows. Turn Norva on in System Settings, then come back.'
                : 'Windows that slide under the strip are moved or narrowed so nothing hides behind it.'
            }
          >
            <Switch label="Move other windows out of the way" checked={prefs.room} onChange={(r) => change({ room: r })} />
            {needsPermission && (
              <Button onClick={() => void api.openSettingsPane(ACCESSIBILITY_PANE).catch(() => {})}>Open System Settings</Button>
            )}
          </Row>
        )}
        <ErrorLine>{error}</ErrorLine>
      </div>
    </div>
  );
}

function DailyReport() {
  const [report, setReport] = useState<{ settings: ReportSettings; last: LastReport | null } | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState<string | null>(null);
  useEffect(() => {
    botsCall('bots_daily_report_get').then(
      (r) => setReport(readReport(r)),
      () => {},
    );
  }, []);
  if (!report) return null;
  const { settings } = report;
  // The change shows at once; the route's answer then takes its place, and a failure keeps what was chosen.
  const change = (c: Partial<ReportSettings>) => {
    setReport((r) => (r ? { ...r, settings: { ...r.settings, ...c } } : r));
    botsCall('bots_daily_report_set', c).then(
      (r) => {
        const read = readReport(r);
        if (read) setReport(read);
      },
      () => {},
    );
  };
  const sendNow = async () => {
    setSending(true);
    setSent(null);
    try {
      setSent(sentLine(await botsCall('bots_daily_report_send_now')));
    } catch (e) {
      setSent(errorText(e));
    } finally {
      setSending(false);
    }
  };
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Daily report
      </h3>
      <div>
        <p className="muted">
          One email a day with what every routine did, in a line or two each, with its links. Failures come first. A routine that will try
          again does not email you on its first failure.
        </p>
        <Row title="Send me a daily report" text="Goes out once your daily routines have finished.">
          <Switch label="Send me a daily report" checked={settings.enabled} onChange={(enabled) => change({ enabled })} />
        </Row>
        <Row title="Send by" text="Anything that runs after this lands in the next report.">
          <select aria-label="Send by" value={settings.by} disabled={!settings.enabled} onChange={(e) => change({ by: e.target.value })}>
            {reportTimes(settings.by).map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        </Row>
        <Row title="Email it" text="Off keeps the report in Norva only.">
          <Switch label="Email it" checked={settings.email} disabled={!settings.enabled} onChange={(email) => change({ email })} />
        </Row>
        <Button disabled={sending} onClick={() => void sendNow()}>
          {sending ? 'Writing the report…' : "Send today's report now"}
        </Button>
        <p className="muted" role="status">
          {sent ?? (report.last ? lastReportLine(report.last) : '')}
        </p>
      </div>
    </div>
  );
}

export function NotificationsSection() {
  const desktop = inShell();
  return (
    <section aria-label="Notifications">
      <PageHead
        title="Notifications"
        lead="When Norva taps you on the shoulder, and how your bots stay in sight while you work in other apps."
      />
      <Row title="Desktop notifications" text={desktop ? undefined : 'Notifications work in the Norva app on your computer.'} />
      {desktop && <DailyReport />}
      {desktop && <SpineBlock />}
    </section>
  );
}

// ---- Account ------------------------------------------------------------------

export function AccountSection({ theme, setTheme }: { theme: Theme; setTheme: (t: Theme) => void }) {
  const [start, setStart] = useState<StartOn>(startOn);
  useWindowEvent(WINDOW_EVENTS.startOn, () => setStart(startOn()));
  return (
    <section aria-label="Account">
      <PageHead title="Account" lead="Your account, and how Norva looks on this computer." />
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
      </div>
    </section>
  );
}
