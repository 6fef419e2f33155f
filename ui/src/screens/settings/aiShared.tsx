import { useState, type ReactNode } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api } from '../../api/call';
import { readTestResult, type ModelView, type TestResult } from '../../api/replies/aiSettings';
import { platformWords } from '../../lib/platform';
import { Button, ErrorLine, Icon } from '../../ui';
import { stepMark, storedTest, VERDICTS } from './aiModels';

// The pieces the AI settings pages share: blocks, radio rows, test verdicts, the connection
// check, and the words and links they use.

// Platform words are read when drawn, never at import.
export const thisComputer = () => `this ${platformWords().machine}`;

export const errorLine = (e: unknown, fallback = 'That did not work.') => routeErrorText(e) || fallback;

/** A titled block of the page, findable by the settings search. */
export function Block({ title, children, tip }: { title: string; children: ReactNode; tip?: string }) {
  return (
    <section className="ai-block" aria-label={title}>
      <h3 className="settings-row-title">{title}</h3>
      {tip && <p className="muted">{tip}</p>}
      {children}
    </section>
  );
}

/** A radio row with a title, an optional tag and a line, which may be disabled. */
export function Radio({ name, checked, disabled, onPick, title, tag, line }: { name: string; checked: boolean; disabled?: boolean; onPick: () => void; title: string; tag?: string | null; line?: string | null }) {
  return (
    <label className={`settings-choice${disabled ? ' muted' : ''}`}>
      <input type="radio" name={name} checked={checked} disabled={disabled} onChange={onPick} />
      <span>
        <span className="settings-choice-title">
          {title}
          {tag && <span className="chip">{tag}</span>}
        </span>
        {line && <span className="muted">{line}</span>}
      </span>
    </label>
  );
}

/** A test's verdict and steps. */
export function TestView({ result, title, okLine }: { result: TestResult; title: string; okLine?: string }) {
  return (
    <div className="ai-test" role="status">
      <strong>{title}</strong>
      <ul className="ai-steps">
        {result.steps.map((s) => {
          const mark = stepMark(s);
          return (
            <li key={s.id} data-mark={mark}>
              {mark === 'ok' ? <Icon name="check" size={14} /> : mark === 'failed' ? <Icon name="close" size={14} /> : <span className="ai-step-blank" />}
              <span>{s.label}</span>
              <span className="muted">{mark === 'unchecked' ? 'Not checked yet' : s.detail}</span>
            </li>
          );
        })}
      </ul>
      {result.error ? <ErrorLine>{[result.error.message, result.error.hint].filter(Boolean).join(' ')}</ErrorLine> : okLine && <p className="muted">{okLine}</p>}
    </div>
  );
}

export const openOutside = (url: string | null) => {
  if (url) void api.openExternal(url).catch(() => {});
};

export function ConnectionCheck({ view, keyReady, fresh, setFresh, where, busyLabel = 'Testing…', pressLine, noKeyLine }: {
  view: ModelView;
  keyReady: boolean;
  fresh: TestResult | null;
  setFresh: (t: TestResult | null) => void;
  where: (model: string, place: string) => string;
  busyLabel?: string;
  pressLine: string;
  noKeyLine: string | null;
}) {
  const [busy, setBusy] = useState(false);
  const result = fresh ?? storedTest(view);
  const provider = view.providers.find((p) => p.id === view.preset);
  const model = provider?.models.find((m) => m.id === view.model);
  const test = async () => {
    setBusy(true);
    try {
      setFresh(readTestResult(await botsCall('bots_model_test', {})));
    } catch (e) {
      setFresh({ verdict: 'not_ready', steps: [], error: { message: errorLine(e), hint: null, action: null }, preset: view.preset, model: view.model });
    }
    setBusy(false);
  };
  return (
    <div className="ai-check">
      <div className="ai-row-head">
        <strong>Connection check</strong>
        <Button disabled={!keyReady || busy} onClick={() => void test()}>
          {busy ? busyLabel : result ? 'Test again' : 'Test'}
        </Button>
      </div>
      {result ? (
        <TestView
          result={result}
          title={`${VERDICTS[result.verdict]} · ${where(model?.label ?? view.model ?? 'the model', provider?.name ?? 'the provider')}`}
          okLine="Chats and scheduled tasks will use this. Scheduled tasks test the connection again before each run."
        />
      ) : keyReady ? (
        <p className="muted">{pressLine}</p>
      ) : (
        noKeyLine && <p className="muted">{noKeyLine}</p>
      )}
    </div>
  );
}
