import { useEffect, useState } from 'react';
import { api, errorText } from '../../api/call';
import { botsCall } from '../../api/bots';
import { useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { readString, STORAGE_KEYS } from '../../lib/storage';
import {
  anyKindOn, NOTIFY_KINDS, PRESETS, prefsPreset, savePrefs, sendNotices, storedPrefs, systemHint, type NotifyKind, type NotifyPrefs, type PresetName,
} from '../../model/notifications';
import { inShell, shellNotify } from '../../shell/bridge';
import { Button, ErrorLine, Switch } from '../../ui';
import { lastReportLine, readReport, reportTimes, sentLine, type LastReport, type ReportSettings } from './daily';
import { Choices, PageHead, Row } from './small';
import { applySpine, readSpine, roomStatus, type RoomStatus, type SpinePrefs } from './spine';

// Settings > Notifications: desktop notifications, the daily report and the
// bots on the screen edge.

const ACCESSIBILITY_PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility';

const PRESET_CHOICES: { value: PresetName; title: string; text: string }[] = [
  { value: 'all', title: 'All', text: 'Every kind of news below.' },
  { value: 'needs', title: 'Only when it needs me', text: 'Approvals, questions and failed runs. Finished work waits in the sidebar.' },
  { value: 'off', title: 'Off', text: 'No desktop notifications. Unread dots still show in the sidebar.' },
];

const KINDS: Record<NotifyKind, { title: string; text: string }> = {
  needs: { title: 'A bot needs you', text: 'It is waiting on an approval or a question.' },
  done: { title: 'A bot finished', text: 'A thread you started is done.' },
  failed: { title: 'A run failed', text: 'It stopped on an error, with the reason in the chat.' },
  limit: { title: 'Plan limit reached or resumed', text: 'It paused at your AI plan\'s limit, and again when it carries on.' },
};

const TEST_NOTICE = { title: 'Norva', body: 'Test notification. This is how a bot tells you it needs you.' };

function DesktopNotifications() {
  const [prefs, setPrefs] = useState<NotifyPrefs>(storedPrefs);
  const [blocked, setBlocked] = useState(false);
  const [test, setTest] = useState<'idle' | 'sending' | 'sent' | 'failed'>('idle');
  const reread = () => setPrefs(storedPrefs());
  useWindowEvent(WINDOW_EVENTS.notifyPrefs, reread);
  useWindowEvent('storage', reread);
  // Asked once the system was asked: a refusal then is the system's.
  const readBlocked = () =>
    shellNotify.granted().then(
      (granted) => setBlocked(!granted && readString(STORAGE_KEYS.botsNotifyAsked) === '1'),
      () => {},
    );
  useEffect(() => {
    void readBlocked();
  }, []);
  useWindowEvent('focus', () => void readBlocked());

  const change = (next: NotifyPrefs) => {
    setPrefs(next);
    savePrefs(next);
  };
  const preset = prefsPreset(prefs);
  const hint = systemHint();
  const sendTest = async () => {
    setTest('sending');
    try {
      const sent = await sendNotices([TEST_NOTICE], prefs.sound, 'always');
      setTest(sent ? 'sent' : 'failed');
    } catch {
      setTest('failed');
    }
    void readBlocked();
  };
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Desktop notifications
      </h3>
      <div>
        {blocked && (
          <div className="settings-blocked" role="status">
            <strong>Your computer is blocking Norva&apos;s notifications</strong>
            <p className="muted">{hint}</p>
          </div>
        )}
        <Choices
          title="Notify me"
          value={preset}
          onChange={(p) => {
            if (p !== 'custom') change({ ...prefs, events: { ...PRESETS[p] } });
          }}
          choices={PRESET_CHOICES}
        >
          <p className="muted">Norva does not notify you about the thread on screen while its window is in front.</p>
        </Choices>
        {NOTIFY_KINDS.map((k) => (
          <Row key={k} title={KINDS[k].title} text={KINDS[k].text}>
            <Switch bare label={KINDS[k].title} checked={prefs.events[k]} onChange={(on) => change({ ...prefs, events: { ...prefs.events, [k]: on } })} />
          </Row>
        ))}
        <Row title="Play a sound" text="A short system sound with each notification.">
          <Switch bare label="Play a sound" checked={prefs.sound} disabled={!anyKindOn(prefs)} onChange={(sound) => change({ ...prefs, sound })} />
        </Row>
        <Row title="Check it works" text="Sends one notification now, even when the choices above are off.">
          <Button disabled={test === 'sending'} onClick={() => void sendTest()}>
            {test === 'sending' ? 'Sending...' : 'Send a test notification'}
          </Button>
        </Row>
        <p className="muted" role="status">
          {test === 'sent' ? `Sent. Did not see it? ${hint}` : test === 'failed' ? `Norva could not send it. ${hint}` : ''}
        </p>
      </div>
    </div>
  );
}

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
            <Switch bare label="Move other windows out of the way" checked={prefs.room} onChange={(r) => change({ room: r })} />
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
          <Switch bare label="Send me a daily report" checked={settings.enabled} onChange={(enabled) => change({ enabled })} />
        </Row>
        <Row title="Send by" text="Anything that runs after this lands in the next report.">
          <select aria-label="Send by" value={settings.by} disabled={!settings.enabled} onChange={(e) => change({ by: e.target.value })}>
            {reportTimes(settings.by).map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        </Row>
        <Row title="Email it" text="Off keeps the report in Norva only.">
          <Switch bare label="Email it" checked={settings.email} disabled={!settings.enabled} onChange={(email) => change({ email })} />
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
      {desktop ? <DesktopNotifications /> : <Row title="Desktop notifications" text="Notifications work in the Norva app on your computer." />}
      <DailyReport />
      {desktop && <SpineBlock />}
    </section>
  );
}
