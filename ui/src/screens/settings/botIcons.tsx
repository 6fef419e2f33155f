import { useEffect, useId, useState } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { readBotsList, type Bot } from '../../api/replies/bots';
import { BotMark, MarksProvider } from '../../components/bot-mark/BotMark';
import { DRAWN_PACKS } from '../../components/bot-mark/packArt';
import { PACK_WORDS, PACKS } from '../../model/marks';
import { ErrorLine } from '../../ui';

// "Bot icons" on the Account page: which icon pack draws the bots that have no
// icon of their own. A pack is offered only when every one of its pictures is drawn.

const OFFERED = PACKS.filter((p) => p === 'default' || DRAWN_PACKS.includes(p));

const sample = (id: string, fields: Partial<Bot>): Bot => ({
  id, name: id, role: '', team: null, is_standard: false, active_run_id: null, pending_approvals: 0, paused: false,
  avatar: null, folder: null, project: null, skip_approvals: false, model: null, effort: null, last_message: null, instructions: '', archived: false, ...fields,
});

// Three sample bots that land on three different pictures of any pack.
const SAMPLES = [
  sample('sample-lead', { name: 'Your helper', is_standard: true }),
  sample('sample-inbox', { name: 'Inbox', role: 'Sorts your email' }),
  sample('sample-code', { name: 'Builder', role: 'Writes code', team: 'Product' }),
];

export function BotIcons() {
  const [pack, setPack] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const name = useId();
  useEffect(() => {
    let alive = true;
    botsCall('bots_list').then(
      (r) => alive && setPack(readBotsList(r).icon_pack),
      () => alive && setPack('default'),
    );
    return () => {
      alive = false;
    };
  }, []);

  const choose = async (next: string) => {
    const before = pack;
    setPack(next);
    setError(null);
    try {
      await botsCall('bots_icon_pack', { pack: next });
    } catch (e) {
      setPack(before);
      setError(errorText(e) || 'That did not save.');
      return;
    }
    // The list is read again, so what shows is what the bots home will draw.
    try {
      setPack(readBotsList(await botsCall('bots_list')).icon_pack);
    } catch {
      // The choice was saved; the list is read again when the bots home opens.
    }
  };

  return (
    <fieldset className="settings-choices bot-icons" disabled={pack === null}>
      <legend>Bot icons</legend>
      <p className="muted">A character for each bot, picked by what it does. A bot you gave its own icon keeps it.</p>
      {OFFERED.map((p) => (
        <label key={p} className="settings-choice">
          <input type="radio" name={name} checked={pack === p} onChange={() => void choose(p)} />
          {/* The samples sit beside the radio, in one column for every pack, where the eye compares them. */}
          <MarksProvider bots={SAMPLES} pack={p}>
            <span className="bot-icons-samples" aria-hidden="true">
              {SAMPLES.map((b) => (
                <BotMark key={b.id} bot={b} size={28} state="idle" />
              ))}
            </span>
          </MarksProvider>
          <span>
            <span className="settings-choice-title">{PACK_WORDS[p].label}</span>
            <span className="muted">{PACK_WORDS[p].line}</span>
          </span>
        </label>
      ))}
      <ErrorLine>{error || null}</ErrorLine>
    </fieldset>
  );
}
