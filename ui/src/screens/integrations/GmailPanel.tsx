import { useCallback, useEffect, useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { usePolled } from '../../api/latest';
import { config } from '../../config';
import { count, isObj, str, type Obj } from '../../lib/json';
import { Button, Dialog, TextField } from '../../ui';
import { checkOutcome, confirmationPollMs, gmailErrorText, isHttps, safeConfirmationLink, showCodeHints, skippedAsAutomated } from './gmail';
import { ActiveLine, InfoLine, Tiles, whenText } from './pieces';
import { memoryCountOf } from './status';

const SYNC_POLL_MS = 2_000;
const QUEUED_POLL_MS = 15_000;

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** Opens a page of Google's in the browser: https only, failures ignored. */
function openPage(url: unknown, fallback: string) {
  void api.openExternal(isHttps(url) ? url : fallback).catch(() => undefined);
}

async function copy(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

type Mode = 'choose' | 'basic' | 'advanced';

export function GmailPanel({ onChange }: { onChange: () => void }) {
  const [basic, setBasic] = useState<Obj | null>(null);
  const [imap, setImap] = useState<Obj | null>(null);
  const [mode, setMode] = useState<Mode | null>(null);
  const [info, setInfo] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    void Promise.all([
      callCommand('gmail_status', { remote: true }).catch(() => null),
      api.gmailImapStatus().catch(() => null),
    ]).then(([b, i]) => {
      if (!alive) return;
      const bs = objOf(b);
      const is = objOf(i);
      setBasic(bs);
      setImap(is);
      setMode(bs.connected === true ? 'basic' : is.connected === true ? 'advanced' : 'choose');
    });
    return () => {
      alive = false;
    };
  }, []);

  const back = useCallback(
    (message: string | null) => {
      setInfo(message);
      setMode('choose');
      onChange();
    },
    [onChange],
  );

  if (!mode || !basic || !imap) return <p className="muted">Checking Gmail...</p>;
  if (mode === 'basic') return <BasicPanel first={basic} onBack={back} onChange={onChange} />;
  if (mode === 'advanced') return <AdvancedPanel first={imap} forwardingConnected={basic.connected === true} onBack={back} onChange={onChange} />;
  return (
    <div>
      <h3>Choose how to connect Gmail</h3>
      <p className="muted">There are two ways. You can use one at a time.</p>
      <div className="conn-choices">
        <article className="conn-choice" aria-label="Basic">
          <span className="chip">Easiest</span>
          <h4>Forward your email</h4>
          <p className="muted">Gmail sends a copy of each new email to Norva.</p>
          <ul>
            <li>Quick setup, takes about a minute</li>
            <li>No Google app password needed</li>
          </ul>
          <ul className="conn-cons">
            <li>It only covers any new email you receive</li>
            <li>It does not cover your &apos;sent&apos; email and older emails before connecting to Norva</li>
            <li>A bit less secure</li>
          </ul>
          {basic.policyBlocked === true && <p className="muted">Your admin has turned this off, because email would pass through Norva&apos;s server.</p>}
          <Button variant="primary" disabled={basic.policyBlocked === true} onClick={() => (setInfo(null), setMode('basic'))}>
            Use Basic
          </Button>
        </article>
        <article className="conn-choice" aria-label="Advanced">
          <span className="chip">Most complete</span>
          <h4>Connect with an app password</h4>
          <p className="muted">Norva reads your Gmail directly.</p>
          <ul>
            <li>Includes all your emails (Inbox, Sent, Any new email you receive after connecting), and the last 3 months of your emails</li>
            <li>Much more secure</li>
          </ul>
          <ul className="conn-cons">
            <li>Longer setup, about 5 minutes</li>
            <li>Some work accounts may not allow it</li>
            <li>You will have to reconnect if you change your Google app password</li>
          </ul>
          <Button variant="primary" onClick={() => (setInfo(null), setMode('advanced'))}>
            Use Advanced
          </Button>
        </article>
      </div>
      <p className="muted">
        Both skip fluff like newsletters, receipts and login codes to avoid bloating your Norva brain with useless info. Both use the AI you chose in Settings to make
        memories.
      </p>
      <InfoLine text={info} />
    </div>
  );
}

interface ModeProps {
  first: Obj;
  onBack: (message: string | null) => void;
  onChange: () => void;
}

function BasicPanel({ first, onBack, onChange }: ModeProps) {
  const [s, setS] = useState<Obj>(first);
  const [busy, setBusy] = useState<'connect' | 'check' | 'off' | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());

  const reload = useCallback(async (remote: boolean) => {
    const reply = await callCommand('gmail_status', { remote }).catch(() => null);
    if (isObj(reply)) setS(reply);
  }, []);

  const connected = s.connected === true;
  const active = connected && s.forwardingActive === true;
  const waiting = connected && !active;

  // While the setup waits for Gmail, collect its confirmation for the user.
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => {
      void callCommand('gmail_check_now')
        .catch(() => null)
        .then(() => reload(false))
        .then(() => setNow(Date.now()));
    }, confirmationPollMs(s));
    return () => clearTimeout(timer);
  }, [waiting, s, reload]);

  useEffect(() => {
    if (s.syncing !== true) return;
    const timer = setTimeout(() => void reload(false), SYNC_POLL_MS);
    return () => clearTimeout(timer);
  }, [s, reload]);

  const copyText = async (text: string, what: string) => {
    if (await copy(text)) {
      setCopied(what);
      setTimeout(() => setCopied(null), 2_000);
    } else {
      setInfo(`Could not copy. Here it is: ${text}`);
    }
  };

  const connect = async () => {
    setBusy('connect');
    setInfo(null);
    try {
      const reply = objOf(await callCommand('gmail_connect'));
      if (reply.ok === false) {
        setInfo(
          reply.error === 'sign_in_required'
            ? 'Sign in to Norva first. Your forwarding address belongs to your Norva account.'
            : reply.error === 'other_mode_connected'
              ? 'Advanced Gmail is connected. Please disconnect it first.'
              : 'Could not create your forwarding address. Check your connection and try again.',
        );
      }
    } catch (e) {
      setInfo(`Could not connect: ${errorText(e)}`);
    } finally {
      setBusy(null);
      await reload(true);
      onChange();
    }
  };

  const check = async () => {
    setBusy('check');
    try {
      setInfo(checkOutcome(await callCommand('gmail_check_now'), false));
    } catch (e) {
      setInfo(`Check failed: ${errorText(e)}`);
    } finally {
      setBusy(null);
      await reload(true);
    }
  };

  const disconnect = async (deleteMemories: boolean) => {
    setAsking(false);
    setBusy('off');
    try {
      const reply = objOf(await api.gmailDisconnect(deleteMemories));
      if (reply.ok === false) {
        setInfo('Could not reach Norva to remove your forwarding address, so nothing was changed. Check your connection and try again.');
        return;
      }
      onBack(
        deleteMemories
          ? `Gmail disconnected and its ${count(reply.memoriesDeleted)} memories deleted. Remember to turn forwarding off in Gmail too.`
          : 'Gmail disconnected. Its memories are still in your brain. Remember to turn forwarding off in Gmail too.',
      );
    } catch (e) {
      setInfo(`Could not disconnect: ${errorText(e)}`);
    } finally {
      setBusy(null);
    }
  };

  const memories = memoryCountOf(s);
  const address = str(s.address) ?? '';
  const dialog = (
    <Dialog
      open={asking}
      title="Disconnect Gmail?"
      onClose={() => setAsking(false)}
      actions={
        <>
          <Button onClick={() => void disconnect(false)}>Disconnect, keep the memories</Button>
          <Button variant="danger" onClick={() => void disconnect(true)}>
            Disconnect and delete them
          </Button>
          <Button variant="ghost" onClick={() => setAsking(false)}>
            Cancel
          </Button>
        </>
      }
    >
      <p>
        Disconnect Gmail? Norva forgets your forwarding address and deletes any email still waiting to be collected. Email has made {memories} memories. You can keep
        them or delete them. Afterwards, turn forwarding off in Gmail as well.
      </p>
    </Dialog>
  );

  if (s.policyBlocked === true) {
    return (
      <div>
        <h3>Gmail is off for your firm</h3>
        <p className="muted">
          Your admin keeps data on your firm&apos;s own servers. Gmail reaches Norva by forwarding, which passes through Norva&apos;s server, so it is switched off.
          Google Drive and the files on this computer still work.
        </p>
        {connected && (
          <Button disabled={busy !== null} onClick={() => setAsking(true)}>
            Disconnect Gmail
          </Button>
        )}
        <InfoLine text={info} />
        {dialog}
      </div>
    );
  }

  if (!connected) {
    const signedIn = s.signedIn !== false;
    return (
      <div>
        <Button variant="ghost" onClick={() => onBack(null)}>
          ← Back to both options
        </Button>
        <h3>Basic: forward your email</h3>
        <p className="muted">
          Each email Gmail forwards is encrypted as soon as it reaches Norva&apos;s mail receiver, and the encrypted copy is kept only until this device collects it, or
          for 30 days at most. Cloudflare receives the email and sees it in transit. Turning email into memories uses the AI you chose in Settings.
        </p>
        <p className="muted">
          Forwarding covers new incoming email from the day you turn it on. It does not include your Sent mail or older email. Newsletters, receipts, login codes and
          other automated email are skipped. Some work accounts do not allow forwarding.
        </p>
        <Button variant="primary" disabled={!signedIn || busy !== null} onClick={() => void connect()}>
          {busy === 'connect' ? 'Creating your address...' : 'Get my forwarding address'}
        </Button>
        {!signedIn && <p className="muted">Sign in to Norva first. Your forwarding address belongs to your Norva account.</p>}
        <InfoLine text={info} />
      </div>
    );
  }

  if (waiting) {
    const confirmation = isObj(s.confirmation) ? s.confirmation : null;
    const code = str(confirmation?.code);
    const link = safeConfirmationLink(confirmation?.link);
    const from = str(confirmation?.gmailAddress);
    return (
      <div>
        <h3>Finish setting up forwarding in Gmail</h3>
        <p className="muted">Takes a minute. Keep this page open: Norva picks up Gmail&apos;s confirmation code for you.</p>
        <ol className="conn-steps">
          <li>
            <strong>Copy your private forwarding address</strong>
            <p>
              <code>{address}</code>{' '}
              <Button onClick={() => void copyText(address, 'address')}>{copied === 'address' ? 'Copied' : 'Copy address'}</Button>
            </p>
            <p className="muted">Only Norva uses this address. Anything sent to it ends up in your brain, so do not share it.</p>
          </li>
          <li>
            <strong>Add it in Gmail</strong>
            <p className="muted">In Gmail&apos;s forwarding settings, click &quot;Add a forwarding address&quot;, paste the address and click &quot;Next&quot;.</p>
            <Button onClick={() => openPage(s.forwardingSettingsUrl, config.gmailForwardingSettings)}>Open Gmail forwarding settings</Button>
          </li>
          <li>
            <strong>Confirm it</strong>
            {confirmation ? (
              <>
                <p>
                  Gmail&apos;s code arrived{from ? ` from ${from}` : ''}. Click the confirmation link, or type the code into Gmail&apos;s forwarding settings and click
                  &quot;Verify&quot;.
                </p>
                {code && (
                  <p>
                    <code>{code}</code> <Button onClick={() => void copyText(code, 'code')}>{copied === 'code' ? 'Copied' : 'Copy code'}</Button>
                  </p>
                )}
                {link && <Button onClick={() => void api.openExternal(link).catch(() => undefined)}>Open confirmation link</Button>}
              </>
            ) : (
              <>
                <p className="muted">Waiting for Gmail&apos;s confirmation email...</p>
                <Button disabled={busy !== null} onClick={() => void check()}>
                  {busy === 'check' ? 'Checking...' : 'Check now'}
                </Button>
                {showCodeHints(s, now) && (
                  <div className="conn-help">
                    <strong>Code not here yet?</strong>
                    <ul>
                      <li>Make sure you pasted the address exactly as copied above.</li>
                      <li>In Gmail, click &quot;Next&quot; and &quot;Proceed&quot; so Gmail sends its confirmation email.</li>
                      <li>Gmail can take a few minutes. Keep this page open and Norva keeps looking.</li>
                    </ul>
                  </div>
                )}
              </>
            )}
          </li>
          <li>
            <strong>Switch forwarding on</strong>
            <p className="muted">
              Back in Gmail&apos;s forwarding settings, choose &quot;Forward a copy of incoming mail to&quot; your Norva address and save. This card switches to active when
              the first email arrives.
            </p>
          </li>
        </ol>
        <Button disabled={busy !== null} onClick={() => setAsking(true)}>
          Cancel setup
        </Button>
        <InfoLine text={info} />
        {dialog}
      </div>
    );
  }

  const total = count(s.syncTotal);
  const pending = count(s.pendingOnServer);
  const gmail = str(s.gmailAddress);
  const stateLine =
    s.syncing === true
      ? `Reading email now${total > 0 ? ` · ${count(s.syncDone)} / ${total}` : ''}.`
      : `${gmail ? `Forwarding from ${gmail} to your forwarding address.` : 'Forwarding is on.'} Last checked ${whenText(s.lastSyncAt)}. Norva checks every few minutes while it is open, and email that arrives while it is closed waits, encrypted, for up to ${count(s.retentionDays) || 30} days.${pending > 0 ? ` ${pending} waiting to be read.` : ''}`;
  return (
    <div>
      <ActiveLine n={memories} noun="memories from your email" lastAt={s.lastSyncAt} />
      {s.otherDevice === true && (
        <div className="conn-help">
          <p>Gmail was connected on another device after this one, so new email now goes there. Move it back here if this is the device you want reading your email.</p>
          <Button disabled={busy !== null} onClick={() => void connect()}>
            Move Gmail to this device
          </Button>
        </div>
      )}
      {s.inboundEnabled === false && (
        <p className="conn-help">
          Norva&apos;s email receiver is not switched on yet, so forwarded email cannot arrive. Your address is saved and will start working as soon as it is.
        </p>
      )}
      <Tiles
        tiles={[
          { value: memories, label: 'memories from your email' },
          { value: count(objOf(s.stats).inboxCandidates), label: 'sent to inbox to review' },
          { value: count(s.processedCount), label: 'emails read' },
          { value: skippedAsAutomated(s.stats), label: 'skipped as automated' },
        ]}
      />
      <p className="muted">{stateLine}</p>
      <div className="conn-actions">
        <Button variant="primary" disabled={busy !== null} onClick={() => void check()}>
          {busy === 'check' ? 'Checking...' : 'Check now'}
        </Button>
        <Button onClick={() => void copyText(address, 'address')}>{copied === 'address' ? 'Copied' : 'Copy forwarding address'}</Button>
        <Button disabled={busy !== null} onClick={() => setAsking(true)}>
          Disconnect
        </Button>
      </div>
      <InfoLine text={info} />
      {dialog}
    </div>
  );
}

function AdvancedPanel({ first, forwardingConnected, onBack, onChange }: ModeProps & { forwardingConnected: boolean }) {
  const [s, setS] = useState<Obj>(first);
  const [email, setEmail] = useState(str(first.email) ?? '');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState<'connect' | 'check' | 'off' | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [asking, setAsking] = useState(false);

  const reload = useCallback(async () => {
    const reply = await api.gmailImapStatus().catch(() => null);
    if (isObj(reply)) setS(reply);
  }, []);

  const connected = s.connected === true;
  const queued = count(s.queued);
  const period =
    s.syncing === true ? SYNC_POLL_MS : connected && queued > 0 && s.waitingBlocked !== true && s.needsUser !== true ? QUEUED_POLL_MS : 0;
  usePolled(reload, period, period > 0);

  const connect = async () => {
    setConfirming(false);
    setBusy('connect');
    setInfo(null);
    try {
      const reply = objOf(await callCommand('gmail_imap_connect', { email: email.trim(), appPassword: password.replace(/\s+/g, '') }));
      if (reply.ok === false) {
        setInfo(gmailErrorText(reply.error));
      } else {
        setPassword('');
        setInfo('Gmail is connected. Norva is now reading your email. The last 3 months can take a while.');
      }
    } catch (e) {
      setInfo(`Could not connect: ${errorText(e)}`);
    } finally {
      setBusy(null);
      await reload();
      onChange();
    }
  };

  const check = async () => {
    setBusy('check');
    try {
      setInfo(checkOutcome(await callCommand('gmail_imap_check_now'), true));
    } catch (e) {
      setInfo(`Check failed: ${errorText(e)}`);
    } finally {
      setBusy(null);
      await reload();
    }
  };

  const disconnect = async (deleteMemories: boolean) => {
    setBusy('off');
    try {
      const reply = objOf(await api.gmailImapDisconnect(deleteMemories));
      if (reply.ok === false) {
        setInfo(gmailErrorText(reply.error));
        return;
      }
      setAsking(false);
      onBack(deleteMemories ? `Gmail disconnected and its ${count(reply.memoriesDeleted)} memories deleted.` : 'Gmail disconnected. Its memories are still in your brain.');
    } catch (e) {
      setInfo(`Could not disconnect: ${errorText(e)}`);
    } finally {
      setBusy(null);
    }
  };

  const memories = memoryCountOf(s);
  const lastError = str(s.lastError);
  const stopped = connected && s.needsUser === true;
  const passwordTrouble = lastError === 'auth_failed' || lastError === 'password_missing' || lastError === 'app_password_required';
  const form = (locked: boolean, action: string) => (
    <form
      className="conn-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (email.trim() && password && !forwardingConnected) setConfirming(true);
      }}
    >
      <TextField label="Your Gmail address" value={email} placeholder="you@gmail.com" readOnly={locked} onChange={setEmail} autoComplete="email" />
      <TextField label="App password (16 letters)" type="password" value={password} onChange={setPassword} autoComplete="off" />
      <Button type="submit" variant="primary" disabled={busy !== null || !email.trim() || !password || forwardingConnected}>
        {busy === 'connect' ? 'Checking with Gmail...' : action}
      </Button>
    </form>
  );

  const dialogs = (
    <>
      <Dialog
        open={confirming}
        title="Connect Gmail?"
        onClose={() => setConfirming(false)}
        actions={
          <Button variant="primary" onClick={() => void connect()}>
            Connect
          </Button>
        }
      >
        <ul>
          <li>Norva will read your Gmail directly from this computer.</li>
          <li>It reads new email, email you send, and the last 3 months.</li>
          <li>Norva saves the important parts as memories.</li>
          <li>To make memories, the email text is sent to the AI you chose in Settings.</li>
          <li>Your app password is locked on this computer. Norva never sends or changes email.</li>
        </ul>
      </Dialog>
      <Dialog
        open={asking}
        title="Disconnect Gmail?"
        closeOnBackdrop={busy === null}
        onClose={() => busy === null && setAsking(false)}
        actions={
          <>
            <Button disabled={busy !== null} onClick={() => void disconnect(false)}>
              {busy === 'off' ? 'Disconnecting...' : 'Disconnect, keep memories'}
            </Button>
            <Button variant="danger" disabled={busy !== null} onClick={() => void disconnect(true)}>
              Disconnect and delete memories
            </Button>
            <Button variant="ghost" disabled={busy !== null} onClick={() => setAsking(false)}>
              Cancel
            </Button>
          </>
        }
      >
        <p>Norva will stop reading your email and delete its copy of your app password. It can&apos;t read your Gmail again unless you connect again.</p>
        <p>
          Email has made {memories} {plural(memories, 'memory', 'memories')}. You can keep them or delete them. Deleting also removes any Gmail memories saved by Basic
          mode.
        </p>
      </Dialog>
    </>
  );

  if (stopped) {
    return (
      <div>
        <h3>Gmail has stopped</h3>
        <p>{gmailErrorText(lastError, true)}</p>
        {passwordTrouble ? (
          <>
            <Button onClick={() => openPage(s.appPasswordsUrl, config.googleAppPasswords)}>Open app passwords</Button>
            {form(true, 'Reconnect')}
          </>
        ) : (
          <Button disabled={busy !== null} onClick={() => void check()}>
            Try again
          </Button>
        )}
        <p className="muted">Your {memories} memories from email are safe.</p>
        <Button disabled={busy !== null} onClick={() => setAsking(true)}>
          Disconnect
        </Button>
        <InfoLine text={info} />
        {dialogs}
      </div>
    );
  }

  if (!connected) {
    return (
      <div>
        <Button variant="ghost" onClick={() => onBack(null)}>
          ← Back to both options
        </Button>
        <h3>Advanced: connect with an app password</h3>
        <p className="muted">An app password is a special 16-letter password from Google. It lets Norva read your Gmail. It is NOT your Google account password.</p>
        {forwardingConnected && <p className="conn-help">Basic Gmail is connected. Please disconnect it first.</p>}
        <ol className="conn-steps">
          <li>
            <strong>Turn on 2-Step Verification</strong>{' '}
            <Button onClick={() => openPage(s.twoStepUrl, config.googleTwoStep)}>Open 2-Step Verification</Button>
          </li>
          <li>
            <strong>Create an app password</strong>
            <p className="muted">Type Norva as the app&apos;s name.</p>
            <Button onClick={() => openPage(s.appPasswordsUrl, config.googleAppPasswords)}>Open app passwords</Button>
            <p className="muted">Google says the page is not available? Your account may not allow app passwords. Many work accounts do not. Please use Basic instead.</p>
          </li>
          <li>
            <strong>Paste it here</strong>
            {form(false, 'Connect Gmail')}
          </li>
        </ol>
        <InfoLine text={info} />
        {dialogs}
      </div>
    );
  }

  const total = count(s.syncTotal);
  const sent = count(objOf(s.stats).sentRead);
  const address = str(s.email) ?? '';
  const reading =
    s.syncing === true
      ? `Reading email now${total > 0 ? ` · ${count(s.syncDone)} / ${total}` : ''}.`
      : s.lastSyncAt
        ? `Reading ${address} directly from Gmail. Last checked ${whenText(s.lastSyncAt)}. Norva checks every few minutes while it is open.`
        : `Connected to ${address}. Norva starts reading in a moment.`;
  const backlog = queued > 0 ? ` ${queued} email${plural(queued, '', 's')} from the last ${count(s.backfillDays) || 90} days still to read.` : '';
  return (
    <div>
      <div className="conn-active">
        <strong>Active. Norva is reading this automatically.</strong>
      </div>
      <Tiles
        tiles={[
          { value: memories, label: 'memories from your email' },
          { value: count(objOf(s.stats).inboxCandidates), label: 'sent to inbox to review' },
          { value: count(s.processedCount), label: sent > 0 ? `emails read, ${sent} sent by you` : 'emails read' },
        ]}
      />
      <p className="muted">
        {`${memories} ${plural(memories, 'memory', 'memories')} from your email so far. `}
        {reading}
        {backlog}
      </p>
      <div className="conn-actions">
        <Button variant="primary" disabled={busy !== null} onClick={() => void check()}>
          {busy === 'check' ? 'Checking...' : 'Check now'}
        </Button>
        <Button disabled={busy !== null} onClick={() => setAsking(true)}>
          Disconnect
        </Button>
      </div>
      <InfoLine text={info} />
      {dialogs}
    </div>
  );
}
