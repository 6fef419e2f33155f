import { useRef, useState } from 'react';
import { botsCall, routeErrorText, type BotsRouteArgs } from '../../api/bots';
import { readChanged, type ContentPost, type ContentSet, type FactCheck } from '../../api/replies/approvals';
import type { Bot } from '../../api/replies/bots';
import { baseName, fileAddress, kindOf } from '../../model/fileAddress';
import { Button } from '../../ui';
import { BotMark } from '../../components/bot-mark/BotMark';
import {
  batchesOf, changedText, postsOutside, checkAnswerText, contentErrorText, editRows, highlightClaims, pendingChecks, pendingPosts, postState,
  scheduleText, setSummary, whenText,
} from '../../model/approvals';

// One content set under review: its quick checks, its batches and posts, and
// the set-wide answers. Each action goes out once; the set reloads after it.

type Act = (args: BotsRouteArgs['bots_content_decide'], ok?: (reply: unknown) => string | null) => Promise<boolean>;

function Copy({ post, claims }: { post: ContentPost; claims: string[] }) {
  const n = post.copy.length;
  return (
    <div className="post-copy">
      {post.copy.map((part, i) => (
        <p key={i}>
          {n > 1 && <span className="muted">{`${i + 1}/${n} `}</span>}
          {highlightClaims(part, claims).map((r, j) => (r.mark ? <mark key={j}>{r.text}</mark> : <span key={j}>{r.text}</span>))}
        </p>
      ))}
    </div>
  );
}

function Post({ post, set, act, busy }: { post: ContentPost; set: ContentSet; act: Act; busy: boolean }) {
  const [edit, setEdit] = useState<string[] | null>(null);
  const claims = pendingChecks(set)
    .filter((c) => c.posts.includes(post.number))
    .map((c) => c.claim);
  const state = postState(post);
  const save = async (approve: boolean) => {
    if (!edit) return;
    const ok = await act({ id: post.id, action: 'save_copy', copy: edit, ...(approve ? { approve: true } : {}) }, () =>
      approve ? `Saved and approved post ${post.number}.` : 'Saved your edit.',
    );
    if (ok) setEdit(null);
  };
  return (
    <article className="post" aria-label={`Post ${post.number}`}>
      <div className="post-head">
        <strong>{post.number}</strong>
        {post.platforms.map((p) => (
          <span key={p} className="chip">
            {p}
          </span>
        ))}
        <span className="muted">{scheduleText(post)}</span>
        {state && <span className="post-state">{state}</span>}
      </div>
      {post.title && <p className="post-title">{post.title}</p>}
      {post.note && <p className="muted">{post.note}</p>}
      {post.media.map((m) =>
        !m.exists ? (
          <p key={m.path} className="post-missing">{`Missing: ${m.label ?? baseName(m.path)}`}</p>
        ) : kindOf(m.path) === 'video' ? (
          <video key={m.path} className="post-video" src={fileAddress(m.path)} controls preload="metadata" aria-label={m.label ?? baseName(m.path)} />
        ) : (
          <p key={m.path} className="muted">{m.label ?? baseName(m.path)}</p>
        ),
      )}
      {edit ? (
        <div className="post-edit">
          {edit.map((part, i) => (
            <textarea
              key={i}
              aria-label={edit.length > 1 ? `Part ${i + 1} of ${edit.length}` : 'Post copy'}
              rows={editRows(part)}
              value={part}
              onChange={(e) => setEdit(edit.map((p, j) => (j === i ? e.target.value : p)))}
            />
          ))}
          <div className="request-actions">
            <Button onClick={() => setEdit(null)}>Cancel</Button>
            <Button disabled={busy} onClick={() => void save(false)}>
              Save
            </Button>
            <Button variant="primary" disabled={busy} onClick={() => void save(true)}>
              Save and approve
            </Button>
          </div>
        </div>
      ) : (
        <>
          <Copy post={post} claims={claims} />
          <div className="request-actions">
            {post.status === 'pending' ? (
              <>
                <Button variant="primary" disabled={busy} onClick={() => void act({ id: post.id, action: 'approve' })}>
                  Approve
                </Button>
                <Button disabled={busy} onClick={() => setEdit(post.copy.length > 0 ? [...post.copy] : [''])}>
                  Edit
                </Button>
                <Button disabled={busy} onClick={() => void act({ id: post.id, action: 'hold' })}>
                  Hold
                </Button>
              </>
            ) : (
              <Button disabled={busy} onClick={() => void act({ id: post.id, action: 'undo' })}>
                Undo
              </Button>
            )}
          </div>
        </>
      )}
    </article>
  );
}

function Check({ check, act, busy }: { check: FactCheck; act: Act; busy: boolean }) {
  const [typing, setTyping] = useState<string | null>(null);
  const answer = async () => {
    const t = (typing ?? '').trim();
    if (t && (await act({ id: check.id, action: 'answer', verdict: 'answer', text: t }))) setTyping(null);
  };
  return (
    <div className="check">
      <p>
        <strong>{check.letter}</strong> {check.question}{' '}
        <span className="muted">{`Post ${check.posts.join(', ')}`}</span>
      </p>
      <blockquote>{check.claim}</blockquote>
      {check.status !== 'pending' ? (
        <div className="request-actions">
          <span>{checkAnswerText(check)}</span>
          <Button variant="ghost" disabled={busy} onClick={() => void act({ id: check.id, action: 'undo' })}>
            Undo
          </Button>
        </div>
      ) : typing !== null ? (
        <input
          className="check-answer"
          aria-label="Your answer"
          placeholder="Your answer"
          autoFocus
          value={typing}
          onChange={(e) => setTyping(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void answer();
            else if (e.key === 'Escape') {
              e.stopPropagation();
              setTyping(null);
            }
          }}
        />
      ) : (
        <div className="request-actions">
          <Button disabled={busy} onClick={() => void act({ id: check.id, action: 'answer', verdict: 'true' })}>
            True
          </Button>
          <Button disabled={busy} onClick={() => void act({ id: check.id, action: 'answer', verdict: 'cut' })}>
            Cut it
          </Button>
          <Button disabled={busy} onClick={() => setTyping('')}>
            Answer...
          </Button>
        </div>
      )}
    </div>
  );
}

export function ContentReview({
  set, bots, moving, reload, decided, openBot,
}: {
  set: ContentSet;
  bots: Bot[];
  moving: boolean;
  reload: () => void;
  decided: () => void;
  openBot: (id: string) => void;
}) {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  const bot = bots.find((b) => b.id === set.bot.id);
  const botName = bot?.name ?? (set.bot.name || 'Your bot');
  const g = pendingPosts(set).length;

  const act: Act = async (args, ok) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    let done = false;
    try {
      const reply = await botsCall('bots_content_decide', args);
      decided();
      const text = ok?.(reply) ?? null;
      setLine(text ? { text, error: false } : null);
      done = true;
    } catch (e) {
      setLine({ text: contentErrorText(routeErrorText(e)), error: true });
    }
    running.current = false;
    setBusy(false);
    reload();
    return done;
  };
  const setAction = (action: 'approve' | 'hold', batch?: string) =>
    void act({ set_id: set.id, action, ...(batch !== undefined ? { batch } : {}) }, (r) => changedText(action, readChanged(r)));

  const batches = batchesOf(set);
  const posts = (list: ContentPost[]) => list.map((p) => <Post key={p.id} post={p} set={set} act={act} busy={busy} />);

  return (
    <article className="content-set" aria-label={`${botName}: ${set.name}`}>
      <div className="content-head">
        {bot && <BotMark bot={bot} size={28} />}
        <div>
          <h3>{`${botName}: ${set.name}`}</h3>
          <p className="muted">{setSummary(set, (s) => whenText(s))}</p>
        </div>
        {moving && <span className="chip">Moving to Done</span>}
      </div>
      <div className="request-actions">
        {g > 0 && (
          <>
            <Button disabled={busy} onClick={() => setAction('hold')}>
              Hold all
            </Button>
            <Button variant="primary" disabled={busy} onClick={() => setAction('approve')}>
              {`Approve all ${g}`}
            </Button>
          </>
        )}
        <Button variant="ghost" icon="chat" onClick={() => openBot(set.bot.id)}>
          Open chat
        </Button>
      </div>
      {line && (
        <p className={line.error ? 'request-error' : 'request-result'} role={line.error ? 'alert' : 'status'}>
          {line.text}
        </p>
      )}
      {set.checks.length > 0 && (
        <section className="checks" aria-label="Quick checks">
          <h4>Is this true as written?</h4>
          {set.checks.map((c) => (
            <Check key={c.id} check={c} act={act} busy={busy} />
          ))}
        </section>
      )}
      {batches
        ? batches.map((b) => {
            const open = b.posts.filter((p) => p.status === 'pending').length;
            return (
              <section key={b.id} className="batch" aria-label={b.name}>
                <div className="batch-head">
                  <h4>{b.name}</h4>
                  {open > 0 ? (
                    <Button disabled={busy} onClick={() => setAction('approve', b.id)}>
                      {`Approve batch (${open})`}
                    </Button>
                  ) : (
                    <span className="muted">Done</span>
                  )}
                </div>
                {b.note && <p className="muted">{b.note}</p>}
                {posts(b.posts)}
              </section>
            );
          })
        : posts(set.posts)}
      {posts(postsOutside(set, batches))}
    </article>
  );
}
