import { useEffect, useEffectEvent, useRef, useState, type PointerEvent } from 'react';
import { botsCall, routeErrorText, type BotsRouteArgs } from '../../../api/bots';
import type { Bot, BotAvatar } from '../../../api/replies/bots';
import { readIconSource } from '../../../api/replies/botsHome';
import { inShell, shellDialog } from '../../../shell/bridge';
import { onFileDrag } from '../../../shell/dragDrop';
import { Button, cx, Dialog } from '../../../ui';
import { BotMark } from '../../../components/bot-mark/BotMark';
import { CUTS, PACK_WORDS, PACKS, SLOTS, TINTS } from '../../../model/marks';
import { DRAWN_PACKS } from '../../../components/bot-mark/packArt';

// Only packs whose every picture is drawn are offered.
const OFFERED_PACKS = PACKS.filter((p) => DRAWN_PACKS.includes(p));
import type { Toaster } from '../useBotsHome';
import { clampOffset, coverScale, pictureExt, BOX, OUT } from './crop';

// Choosing a bot's icon: a picture of the user's (cropped into a square), a
// picture of an icon pack, an emoji or a mark with a tint, or the default mark.

const EMOJI = ['🦊', '🐙', '🦉', '🐝', '🌱', '🍀', '🌻', '🍋', '🚀', '⭐', '🎯', '📬', '📈', '🧭', '🎨', '🔍'];

type Choice =
  | { kind: 'keep' }
  | { kind: 'default' }
  | { kind: 'pack'; pack: string; pic: string }
  | { kind: 'emoji'; emoji: string; tint: string | null }
  | { kind: 'cut'; cut: string; tint: string | null }
  | { kind: 'image'; src: string; w: number; h: number };

const NO_AVATAR: BotAvatar = { pack: null, pic: null, src: null, v: null, emoji: null, cut: null, tint: null, glyph: null };

export function IconPicker({ bot, onClose, toast, onSaved }: { bot: Bot; onClose: () => void; toast: Toaster; onSaved: () => void }) {
  const [choice, setChoice] = useState<Choice>({ kind: 'keep' });
  const [tint, setTint] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const img = useRef<HTMLImageElement | null>(null);
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);

  const loadPath = async (path: string) => {
    setError(null);
    if (!pictureExt(path)) {
      setError('Pick a PNG, JPG, WebP, GIF or SVG picture.');
      return;
    }
    try {
      const pic = readIconSource(await botsCall('bots_icon_source', { path }));
      if (!pic) throw new Error('');
      await showPicture(`data:${pic.mime};base64,${pic.data}`);
    } catch (e) {
      setError(routeErrorText(e) || 'That picture could not be opened.');
    }
  };

  const showPicture = (src: string) =>
    new Promise<void>((resolve) => {
      const el = new Image();
      el.onload = () => {
        img.current = el;
        const w = el.naturalWidth || BOX;
        const h = el.naturalHeight || BOX;
        const s = coverScale(w, h);
        setZoom(1);
        setOffset({ x: (BOX - w * s) / 2, y: (BOX - h * s) / 2 });
        setChoice({ kind: 'image', src, w, h });
        resolve();
      };
      el.onerror = () => {
        setError('That picture could not be opened.');
        resolve();
      };
      el.src = src;
    });

  const pick = async () => {
    if (!inShell()) return;
    try {
      const picked = await shellDialog.open({
        multiple: false,
        title: 'Choose a picture',
        filters: [{ name: 'Pictures', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg'] }],
      });
      const path = typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;
      if (path) await loadPath(path);
    } catch (e) {
      setError(routeErrorText(e) || 'That picture could not be opened.');
    }
  };

  // A picture dropped while the picker is open.
  const onDrop = useEffectEvent((paths: string[]) => {
    if (paths.length === 1) void loadPath(paths[0]!);
  });
  useEffect(() => onFileDrag({ drop: (paths) => onDrop(paths) }), []);

  const fromBrowser = (file: File | undefined) => {
    if (!file) return;
    if (!/^image\/(png|jpeg|webp|gif|svg\+xml)$/.test(file.type)) {
      setError('Pick a PNG, JPG, WebP, GIF or SVG picture.');
      return;
    }
    const reader = new FileReader();
    reader.onload = () => void showPicture(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => setError('That picture could not be opened.');
    reader.readAsDataURL(file);
  };

  const setZoomKept = (z: number) => {
    if (choice.kind !== 'image') return;
    const s = coverScale(choice.w, choice.h);
    // Zoom about the middle of the square.
    const before = s * zoom;
    const after = s * z;
    const cx0 = (BOX / 2 - offset.x) / before;
    const cy0 = (BOX / 2 - offset.y) / before;
    setOffset(clampOffset(BOX / 2 - cx0 * after, BOX / 2 - cy0 * after, choice.w * after, choice.h * after));
    setZoom(z);
  };

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current || choice.kind !== 'image') return;
    const s = coverScale(choice.w, choice.h) * zoom;
    setOffset(clampOffset(drag.current.ox + e.clientX - drag.current.x, drag.current.oy + e.clientY - drag.current.y, choice.w * s, choice.h * s));
  };

  const save = async () => {
    if (choice.kind === 'keep') {
      onClose();
      return;
    }
    setSaving(true);
    setError(null);
    try {
      let args: BotsRouteArgs['bots_set_icon'] = { id: bot.id };
      if (choice.kind === 'image') {
        const canvas = document.createElement('canvas');
        canvas.width = OUT;
        canvas.height = OUT;
        const ctx = canvas.getContext('2d');
        if (!ctx || !img.current) throw new Error('');
        const k = OUT / BOX;
        const s = coverScale(choice.w, choice.h) * zoom;
        ctx.drawImage(img.current, offset.x * k, offset.y * k, choice.w * s * k, choice.h * s * k);
        args = { id: bot.id, image: canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '') };
      } else if (choice.kind === 'pack') {
        args = { id: bot.id, icon: { pack: choice.pack, pic: choice.pic } };
      } else if (choice.kind === 'emoji') {
        args = { id: bot.id, icon: { emoji: choice.emoji, ...(tint ? { tint } : {}) } };
      } else if (choice.kind === 'cut') {
        args = { id: bot.id, icon: { cut: choice.cut, ...(tint ? { tint } : {}) } };
      }
      await botsCall('bots_set_icon', args);
      toast(choice.kind === 'default' ? `${bot.name} has its own mark again` : `New icon for ${bot.name}`);
      onSaved();
      onClose();
    } catch (e) {
      setError(routeErrorText(e) || 'That did not save.');
    } finally {
      setSaving(false);
    }
  };

  const preview = (avatar: Partial<BotAvatar>): Bot => ({ ...bot, avatar: { ...NO_AVATAR, ...avatar } });
  const same = (c: Choice) => JSON.stringify(c) === JSON.stringify(choice);

  return (
    <Dialog
      open
      wide
      title={`Icon for ${bot.name}`}
      onClose={onClose}
      closeOnBackdrop={false}
      actions={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={saving} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <div className="icon-picker">
        <div className="icon-row">
          <button type="button" className={cx('icon-choice', same({ kind: 'keep' }) && 'on')} aria-pressed={same({ kind: 'keep' })} onClick={() => setChoice({ kind: 'keep' })}>
            <BotMark bot={bot} size={40} />
            <span>Keep</span>
          </button>
          <button type="button" className={cx('icon-choice', same({ kind: 'default' }) && 'on')} aria-pressed={same({ kind: 'default' })} onClick={() => setChoice({ kind: 'default' })}>
            <BotMark bot={preview({})} size={40} />
            <span>Default mark</span>
          </button>
          {inShell() ? (
            <Button icon="upload" onClick={() => void pick()}>
              Upload a picture
            </Button>
          ) : (
            <label className="btn">
              Upload a picture
              <input type="file" accept="image/png,image/jpeg,image/webp,image/gif,image/svg+xml" hidden onChange={(e) => fromBrowser(e.target.files?.[0])} />
            </label>
          )}
        </div>

        {choice.kind === 'image' && (
          <div className="icon-crop">
            <div
              className="icon-crop-box"
              role="img"
              aria-label="Your picture, drag to move it"
              style={{ width: BOX, height: BOX }}
              onPointerDown={onDown}
              onPointerMove={onMove}
              onPointerUp={() => (drag.current = null)}
            >
              <img
                src={choice.src}
                alt=""
                draggable={false}
                style={{ left: offset.x, top: offset.y, width: choice.w * coverScale(choice.w, choice.h) * zoom, height: choice.h * coverScale(choice.w, choice.h) * zoom }}
              />
            </div>
            <label className="icon-zoom">
              Zoom
              <input type="range" min={1} max={3} step={0.01} value={zoom} onChange={(e) => setZoomKept(Number(e.target.value))} />
            </label>
          </div>
        )}

        <h3 className="icon-head">Icon packs</h3>
        {OFFERED_PACKS.map((pack) => (
          <div key={pack} className="icon-grid" role="group" aria-label={PACK_WORDS[pack].label}>
            {SLOTS.map((pic) => (
              <button
                key={`${pack}/${pic}`}
                type="button"
                className={cx('icon-choice', same({ kind: 'pack', pack, pic }) && 'on')}
                aria-label={`${PACK_WORDS[pack].label}: ${pic}`}
                aria-pressed={same({ kind: 'pack', pack, pic })}
                onClick={() => setChoice({ kind: 'pack', pack, pic })}
              >
                <BotMark bot={preview({ pack, pic })} size={32} />
              </button>
            ))}
          </div>
        ))}

        <h3 className="icon-head">Emoji and marks</h3>
        <div className="icon-grid">
          {EMOJI.map((emoji) => (
            <button
              key={emoji}
              type="button"
              className={cx('icon-choice', choice.kind === 'emoji' && choice.emoji === emoji && 'on')}
              aria-label={`Emoji ${emoji}`}
              aria-pressed={choice.kind === 'emoji' && choice.emoji === emoji}
              onClick={() => setChoice({ kind: 'emoji', emoji, tint })}
            >
              <BotMark bot={preview({ emoji, tint })} size={32} />
            </button>
          ))}
          {CUTS.map((cut) => (
            <button
              key={cut}
              type="button"
              className={cx('icon-choice', choice.kind === 'cut' && choice.cut === cut && 'on')}
              aria-label={`Mark ${cut}`}
              aria-pressed={choice.kind === 'cut' && choice.cut === cut}
              onClick={() => setChoice({ kind: 'cut', cut, tint })}
            >
              <BotMark bot={preview({ cut, tint })} size={32} />
            </button>
          ))}
        </div>
        <div className="icon-tints" role="group" aria-label="Tint">
          <button type="button" className={cx('icon-tint', tint === null && 'on')} aria-pressed={tint === null} onClick={() => setTint(null)}>
            None
          </button>
          {TINTS.map((t) => (
            <button key={t} type="button" className={cx('icon-tint', tint === t && 'on')} aria-pressed={tint === t} onClick={() => setTint(t)}>
              {t}
            </button>
          ))}
        </div>
        {error && (
          <p className="error-line" role="alert">
            {error}
          </p>
        )}
        <p className="muted">{`Saved on this computer only, in ${bot.name}'s folder.`}</p>
      </div>
    </Dialog>
  );
}
