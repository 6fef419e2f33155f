import { useEffect, useState } from 'react';
import { botsCall } from '../../../api/bots';
import type { Bot, BotMessage } from '../../../api/replies/bots';
import { readDelegations } from '../../../api/replies/handoffs';
import { Button, cx, Icon } from '../../../ui';
import { Markdown } from '../../../components/markdown/PageMarkdown';
import { BotMark } from '../../../components/bot-mark/BotMark';
import {
  askLine, duration, firstLine, groupSummary, handoffLine, handoffState, keepPolling, STATE_LABEL, type Delegation,
} from './handoffs';

// Under an answer whose bot asked other bots for help: each hand-off with its
// progress, asked again every 4 s while any of them is under way.

export const POLL_MS = 4000;

export interface HandoffActions {
  /** Opens a bot's thread (its run). */
  openThread: (bot: string, run: string) => void;
  /** Shows the approvals a hand-off waits on: the cards in the chat, else the Approvals screen. */
  review: (approvals: { id: string; title: string }[]) => void;
}

/** The hand-offs of one message's run, polled while the message streams or one of them is active. */
export function useDelegations(botId: string, message: Pick<BotMessage, 'run_id' | 'data'>): Delegation[] | null {
  const run = message.run_id;
  const streaming = message.data.streaming === true;
  const [got, setGot] = useState<{ run: string; list: Delegation[] } | null>(null);
  useEffect(() => {
    if (!run) return;
    let gone = false;
    let timer = 0;
    let list: Delegation[] | null = null;
    const ask = () => {
      botsCall('bots_delegations', { bot_id: botId, run_ids: [run] }).then(
        (r) => {
          list = readDelegations(r, run);
          if (!gone) setGot({ run, list });
        },
        () => {
          /* a failed poll counts as no list */
        },
      ).finally(() => {
        if (!gone && keepPolling(streaming, list)) timer = window.setTimeout(ask, POLL_MS);
      });
    };
    ask();
    return () => {
      gone = true;
      window.clearTimeout(timer);
    };
  }, [botId, run, streaming]);
  return got && got.run === run ? got.list : null;
}

function Row({ d, bots, now, actions }: { d: Delegation; bots: Bot[]; now: number; actions: HandoffActions }) {
  const [open, setOpen] = useState(false);
  const state = handoffState(d);
  const asked = bots.find((b) => b.id === d.bot.id);
  const ask = askLine(d.ask);
  const name = d.bot.name;
  return (
    <div className={cx('handoff', `handoff-${state}`)}>
      <div className="handoff-head">
        <button type="button" className="handoff-open" onClick={() => d.run_id && actions.openThread(d.bot.id, d.run_id)}>
          {asked ? <BotMark bot={asked} size={22} /> : <Icon name="bot" size={18} />}
          <span className={cx('handoff-dot', state)} aria-hidden="true" />
          <span className="handoff-text">
            <span className="handoff-ask">{ask.text}</span>
            <span className="muted">{`${name} · ${handoffLine(d)}`}</span>
          </span>
          <span className="handoff-state">{STATE_LABEL[state]}</span>
          <span className="handoff-time muted">{duration(d, now)}</span>
        </button>
        <button type="button" className="handoff-fold" aria-expanded={open} aria-label={open ? 'Fold' : 'Unfold'} onClick={() => setOpen(!open)}>
          <Icon name={open ? 'collapse' : 'expand'} size={14} />
        </button>
      </div>
      {open && (
        <div className="handoff-body">
          {ask.cut && (
            <>
              <h4>Asked</h4>
              <Markdown text={d.ask} />
            </>
          )}
          {state === 'done' && d.answer ? (
            <>
              <h4>{`${name} answered`}</h4>
              <Markdown text={d.answer} />
            </>
          ) : state === 'needs' ? (
            <p>{`${name} is waiting for your OK before it goes on.`}</p>
          ) : state === 'queued' ? (
            <p>{`${name} starts as soon as it is free.`}</p>
          ) : state === 'working' ? (
            <p>{`${name} is still on it. The answer shows here when it is ready.`}</p>
          ) : d.error ? (
            <p>{firstLine(d.error)}</p>
          ) : null}
          {d.approvals.length > 0 && (
            <div className="handoff-approvals">
              <ul>
                {d.approvals.map((a) => (
                  <li key={a.id}>{a.title}</li>
                ))}
              </ul>
              <Button variant="primary" onClick={() => actions.review(d.approvals)}>
                Review and approve
              </Button>
            </div>
          )}
          {d.run_id && <Button onClick={() => actions.openThread(d.bot.id, d.run_id)}>{`Open ${name}'s thread`}</Button>}
        </div>
      )}
    </div>
  );
}

export function Handoffs({ botId, message, bots, actions }: { botId: string; message: BotMessage; bots: Bot[]; actions: HandoffActions }) {
  const list = useDelegations(botId, message);
  const [now, setNow] = useState(() => Date.now());
  const [folded, setFolded] = useState<boolean | null>(null);
  const ticking = (list ?? []).some((d) => handoffState(d) === 'working' || handoffState(d) === 'needs');
  useEffect(() => {
    if (!ticking) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [ticking]);
  if (!list || list.length === 0) return null;
  if (list.length === 1) return <Row d={list[0]!} bots={bots} now={now} actions={actions} />;

  const g = groupSummary(list);
  const isFolded = folded ?? list.length > 3;
  const shown = isFolded ? list.filter((d) => handoffState(d) === 'needs') : list;
  const faces = list.slice(0, 3);
  const span = g.start === null ? '' : duration({ ...list[0]!, status: g.active ? 'working' : 'done', approvals: [], started_at: g.start, ended_at: g.end }, now);
  return (
    <div className={cx('handoff-group', `handoff-${g.state}`)}>
      <button type="button" className="handoff-group-head" aria-expanded={!isFolded} onClick={() => setFolded(!isFolded)}>
        <span className="handoff-faces">
          {faces.map((d, i) => {
            const b = bots.find((x) => x.id === d.bot.id);
            return b ? <BotMark key={i} bot={b} size={20} /> : <Icon key={i} name="bot" size={16} />;
          })}
          {list.length > 3 && <span className="muted">{`+${list.length - 3}`}</span>}
        </span>
        <strong>{`Asked ${list.length} bots`}</strong>
        <span className="muted">{g.line}</span>
        <span className="handoff-time muted">{span}</span>
        <Icon name={isFolded ? 'expand' : 'collapse'} size={14} />
      </button>
      {shown.map((d, i) => (
        <Row key={`${d.run_id}:${i}`} d={d} bots={bots} now={now} actions={actions} />
      ))}
    </div>
  );
}
