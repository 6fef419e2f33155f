import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { callCommand } from '../api/call';
import type { Bot } from '../api/replies/bots';
import { isObj } from '../lib/json';
import { listenFromEffect } from '../shell/bridge';
import { BotMark, MarksProvider } from '../components/bot-mark/BotMark';
import { useSpinePoller } from './usePoller';
import { badgeText, extraBots, faceName, faceState, pillName, pinnedBots, RAIL_SHUT_MS, totalWaiting, waitingOf } from './spine';

// The slim strip on the screen's edge: the pill that opens the main window
// and, while the strip is open, the faces of the pinned bots and of the other
// bots that wait on the user.

const quiet = () => {};

export function SpineRail() {
  const { data } = useSpinePoller(true);
  const [edge, setEdge] = useState<'left' | 'right'>('right');
  const [flyOpen, setFlyOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const [focus, setFocus] = useState(false);
  const [shut, setShut] = useState(true);
  const rail = useRef<HTMLDivElement>(null);
  const faces = useRef<HTMLDivElement>(null);
  const wantOpen = hover || focus || flyOpen;
  const open = wantOpen || !shut;

  useEffect(() => {
    let current = true;
    void callCommand('spine_current', {}).then(
      (r) => current && isObj(r) && setEdge(r.edge === 'left' ? 'left' : 'right'),
      quiet,
    );
    const offFly = listenFromEffect('spine:fly-open', (p) => {
      setFlyOpen(p === true);
      if (p === true) setShut(false);
    });
    const offEdge = listenFromEffect('spine:edge', (p) => setEdge(p === 'right' ? 'right' : 'left'));
    return () => {
      current = false;
      offFly();
      offEdge();
    };
  }, []);

  // Left alone, the strip shuts a little later; a new hover, focus or card in between keeps it open.
  useEffect(() => {
    if (wantOpen) return;
    const t = window.setTimeout(() => setShut(true), RAIL_SHUT_MS);
    return () => window.clearTimeout(t);
  }, [wantOpen]);

  // The height the rail needs without scrolling, for the window to follow.
  useEffect(() => {
    const r = rail.current;
    if (!r) return;
    const report = () => {
      const list = faces.current;
      const h = list ? r.offsetHeight - list.clientHeight + list.scrollHeight : r.offsetHeight;
      void callCommand('spine_rail_size', { height: Math.ceil(h) }).catch(quiet);
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(report);
    ro.observe(r);
    if (faces.current) ro.observe(faces.current);
    return () => ro.disconnect();
  }, [open, data]);

  const bots = data.bots ?? [];
  const total = totalWaiting(data);
  const pinned = pinnedBots(bots, data.pins);
  const extra = extraBots(data, pinned);

  const fly = (bot: Bot, e: MouseEvent<HTMLButtonElement>) => {
    void callCommand('spine_fly', { bot: bot.id, anchor: e.currentTarget.getBoundingClientRect().top }).catch(quiet);
  };
  const face = (bot: Bot) => {
    const n = waitingOf(data, bot.id);
    const name = faceName(data, bot);
    const state = faceState(data, bot);
    return (
      <button key={bot.id} type="button" className="spine-face" data-state={state} title={name} aria-label={name} onClick={(e) => fly(bot, e)}>
        <BotMark bot={bot} size={36} state={state} />
        {n > 0 && <span className="spine-badge" aria-hidden="true">{badgeText(n, 9)}</span>}
      </button>
    );
  };

  return (
    <MarksProvider bots={bots} pack="default">
      <div
        ref={rail}
        className="spine-strip"
        data-open={open || undefined}
        data-edge={edge}
        role="toolbar"
        aria-orientation="vertical"
        aria-label="Norva bots"
        onPointerEnter={() => {
          setHover(true);
          setShut(false);
        }}
        onPointerLeave={() => setHover(false)}
        onFocus={() => {
          setFocus(true);
          setShut(false);
        }}
        onBlur={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget)) setFocus(false);
        }}
      >
        <button
          type="button"
          className="spine-pill"
          title="Open Norva"
          aria-label={pillName(total)}
          onClick={() => void callCommand('spine_open_main', { bot: null, run: null }).catch(quiet)}
        >
          Norva
          {/* Drawn by the style sheet, so that the pill's visible text stays its name. */}
          {total > 0 && <span className="spine-badge" aria-hidden="true" data-n={badgeText(total, 99)} />}
        </button>
        {open && (
          <div ref={faces} className="spine-faces">
            {pinned.map(face)}
            {extra.length > 0 && (
              <>
                <div className="spine-sep" role="separator" title="Not pinned, waiting on you" aria-label="Not pinned, waiting on you" />
                {extra.map(face)}
              </>
            )}
            {data.bots !== null && bots.length === 0 && <p className="spine-empty">No bots yet</p>}
          </div>
        )}
      </div>
    </MarksProvider>
  );
}
