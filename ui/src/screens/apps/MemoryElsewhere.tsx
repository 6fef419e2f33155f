import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { readDetection } from '../../api/replies/botsSetup';
import { api, errorText } from '../../api/call';
import { readBridge, readBridgeTest, readModelView, type Bridge } from '../../api/replies/aiSettings';
import { AiAppsPanel } from '../../components/ai-apps/AiAppsPanel';
import { copyText } from '../../components/clipboard';
import { config } from '../../config';
import { isObj } from '../../lib/json';
import { Button, Icon } from '../../ui';
import { canSaveHook, canTestHook, grokLine, mcpAddress } from './elsewhere';
import './apps.css';

// "Your memory in other AIs": the AI apps that reach the memory through
// Norva, and the two links Grok Bot offers. The sheet form leaves out the
// section's head.

const COPIED_MS = 2200;
const GROK_TIP =
  'Grok Bot runs on its own cloud computer and keeps its connector sign-ins there. It has no public API, so Norva cannot call its connectors or read its answers. These are the two links it does offer.';

export function MemoryElsewhere({ sheet = false }: { sheet?: boolean }) {
  const [restricted, setRestricted] = useState<boolean | null>(null);
  useEffect(() => {
    let alive = true;
    botsCall('bots_model_get').then(
      (r) => {
        const v = readModelView(r);
        if (alive) setRestricted(v ? v.policy.locked || v.policy.ownServersOnly || v.policy.inRegionOnly : false);
      },
      () => alive && setRestricted(false),
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="elsewhere">
      {!sheet && <h3>Use Norva memory in your AI apps</h3>}
      <AiAppsPanel layout={sheet ? 'sheet' : 'full'} />
      {restricted === false && <GrokBotLinks />}
    </div>
  );
}

export default function ElsewhereSection() {
  return (
    <section className="apps-section" aria-label="Your memory in other AIs">
      <header>
        <h2 className="settings-heading">Your memory in other AIs</h2>
        <p className="muted">Your memories inside the AI apps you already use. Each app asks Norva when it needs something you know.</p>
      </header>
      <MemoryElsewhere />
    </section>
  );
}

function GrokBotLinks() {
  const [found, setFound] = useState(false);
  const [link, setLink] = useState<Bridge | null>(null);
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  const [url, setUrl] = useState('');
  const [key, setKey] = useState('');
  const [status, setStatus] = useState<string | null>(null);
  const [testing, setTesting] = useState<string | null>(null);
  const copiedTimer = useRef<number | undefined>(undefined);
  const line = grokLine(mcpAddress(config.teamService));

  useEffect(() => {
    let alive = true;
    botsCall('bots_ai_detect', {}).then(
      (r) => alive && setFound(readDetection(r).installed.grok_bot),
      () => {},
    );
    botsCall('bots_bridge_get', { reach: false }).then(
      (r) => {
        if (!alive) return;
        const b = readBridge(r);
        setLink(b);
        setUrl(b.webhook_url);
      },
      () => {},
    );
    return () => {
      alive = false;
      window.clearTimeout(copiedTimer.current);
    };
  }, []);

  const copyLine = async () => {
    const ok = await copyText(line);
    setCopy(ok ? 'copied' : 'failed');
    window.clearTimeout(copiedTimer.current);
    if (ok) copiedTimer.current = window.setTimeout(() => setCopy('idle'), COPIED_MS);
  };

  const save = async () => {
    setStatus(null);
    const typedKey = key;
    // The key leaves the field at once; it is never kept or logged here.
    setKey('');
    try {
      const r = await botsCall('bots_bridge_set', { webhook_url: url.trim(), ...(typedKey.trim() ? { key: typedKey } : {}) });
      setLink((old) => ({ ...(old ?? readBridge({})), ...pickLink(r) }));
      setStatus('Saved. The key is in your system keychain.');
    } catch (e) {
      setStatus(routeErrorText(e) || errorText(e));
    }
  };

  const test = async () => {
    setTesting('Sending...');
    try {
      setTesting(readBridgeTest(await botsCall('bots_bridge_test', {})));
    } catch (e) {
      setTesting(routeErrorText(e) || errorText(e));
    }
  };

  return (
    <section className="elsewhere-grok" aria-label="Grok Bot">
      <h3 title={GROK_TIP}>
        Grok Bot <Icon name="info" size={14} />
      </h3>
      <p className="muted">{GROK_TIP}</p>
      <div className="elsewhere-link">
        <h4>
          Give Grok Bot your Norva memory {found && <span className="chip elsewhere-tag">App found</span>}
        </h4>
        <p className="muted">Send this line to any Grok Bot chat. Norva can't confirm the link from here, because it is made in Grok Bot's cloud.</p>
        {copy === 'failed' && <p className="elsewhere-line">{line}</p>}
        <div className="details-actions">
          <Button icon={copy === 'copied' ? 'check' : 'copy'} onClick={() => void copyLine()}>
            {copy === 'copied' ? 'Copied' : 'Copy line'}
          </Button>
          <Button icon="external" onClick={() => void api.openExternal(config.grokBotApp).catch(() => {})}>
            Open Grok Bot
          </Button>
        </div>
      </div>
      <form
        className="elsewhere-link"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h4>Hand tasks to a Grok Bot routine</h4>
        <p className="muted">
          Paste a routine's webhook. Your AI apps can then start it through Norva when you ask. It is one way: the answer stays in Grok Bot. Needs "Let my AI apps ask each other" on.
        </p>
        <input type="url" aria-label="Webhook address" placeholder="https://... webhook address" value={url} onChange={(e) => setUrl(e.target.value)} />
        <input type="password" aria-label="Webhook key" autoComplete="off" placeholder={link?.key_set ? 'Key saved' : 'Webhook key'} value={key} onChange={(e) => setKey(e.target.value)} />
        <div className="details-actions">
          <Button variant="primary" type="submit" disabled={!canSaveHook(url, key)}>
            Save
          </Button>
          {link && canTestHook(link) && <Button onClick={() => void test()}>Send test</Button>}
        </div>
        {status && (
          <p role="status" className="muted">
            {status}
          </p>
        )}
        {testing && (
          <p role="status" className="muted">
            {testing}
          </p>
        )}
      </form>
    </section>
  );
}

/** The fields of the link state a save answers with; anything else it sends is left alone. */
function pickLink(reply: unknown): Partial<Bridge> {
  if (!isObj(reply)) return {};
  const b = readBridge(reply);
  return {
    ...('on' in reply ? { on: b.on } : {}),
    ...('key_set' in reply ? { key_set: b.key_set } : {}),
    ...('webhook_url' in reply ? { webhook_url: b.webhook_url } : {}),
  };
}
