import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import type { Bot } from '../../api/replies/bots';
import { fileAddress } from '../../model/fileAddress';
import { hasPackPicture, PackPicture } from './packArt';
import { markPicture, markState, packSlots, generatedMark, type Cut, type MarkPicture, type MarkState, type Shape } from '../../model/marks';

// The square picture of a bot. The pack in use and every bot's slot in it are
// one shared state for the page; it changes only when the slots do, so a poll
// that brings the same bots does not redraw a single mark.

interface MarksState {
  pack: string;
  slots: Record<string, string>;
}

const MarksContext = createContext<MarksState>({ pack: 'default', slots: {} });

export function MarksProvider({ bots, pack, children }: { bots: Bot[]; pack: string; children: ReactNode }) {
  // Keyed by its text, the shared value keeps its identity while the slots stay the same.
  const key = useMemo(() => JSON.stringify({ pack, slots: packSlots(bots) }), [bots, pack]);
  const value = useMemo(() => JSON.parse(key) as MarksState, [key]);
  return <MarksContext.Provider value={value}>{children}</MarksContext.Provider>;
}

const TINT_VAR: Record<string, string> = {
  blue: 'var(--mark-blue)', teal: 'var(--mark-teal)', green: 'var(--mark-green)', amber: 'var(--mark-amber)',
  orange: 'var(--mark-orange)', rose: 'var(--mark-rose)', violet: 'var(--mark-violet)', ink: 'var(--ink)',
};

function ShapePath({ shape }: { shape: Shape }) {
  switch (shape) {
    case 'square':
      return <rect x="3" y="3" width="26" height="26" rx="6" />;
    case 'arch':
      return <path d="M4 29V16a12 12 0 0 1 24 0v13z" />;
    case 'diamond':
      return <path d="M16 2l14 14-14 14L2 16z" />;
    case 'pill':
      return <rect x="3" y="7" width="26" height="18" rx="9" />;
    default:
      return <circle cx="16" cy="16" r="14" />;
  }
}

// Each glyph as strokes on a 32-unit square, drawn in the paper colour.
function Glyph({ glyph }: { glyph: Cut | 'lead' }) {
  const s = { fill: 'none', stroke: 'var(--paper)', strokeWidth: 2.4, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  const f = { fill: 'var(--paper)' };
  switch (glyph) {
    case 'lead':
      return (
        <g {...s}>
          <circle cx="16" cy="16" r="7" />
          <circle cx="16" cy="16" r="2.5" />
        </g>
      );
    case 'play':
      return <path {...f} d="M13 10.5v11l9-5.5z" />;
    case 'ring':
      return <circle {...s} cx="16" cy="16" r="5.5" />;
    case 'lens':
      return (
        <g {...s}>
          <circle cx="14.5" cy="14.5" r="4.5" />
          <path d="M18 18l4 4" />
        </g>
      );
    case 'dots':
      return (
        <g {...f}>
          <circle cx="10.5" cy="16" r="2" />
          <circle cx="16" cy="16" r="2" />
          <circle cx="21.5" cy="16" r="2" />
        </g>
      );
    case 'headline':
      return <path {...s} d="M10 12h12M10 17h8M10 21h10" />;
    case 'stroke':
      return <path {...s} d="M11 21l10-10" />;
    case 'line':
      return <path {...s} d="M10 16h12" />;
    case 'half':
      return <path {...f} d="M16 9a7 7 0 0 0 0 14z" />;
    case 'text':
      return <path {...s} d="M10 12h12M10 16h12M10 20h7" />;
    case 'note':
      return <path {...s} d="M11 10h10v12H11zM14 14h4" />;
    case 'chevron':
      return <path {...s} d="M13 11l5 5-5 5" />;
    case 'bar':
      return <path {...s} d="M11 18c2.5 2.5 7.5 2.5 10 0" />;
    case 'cross':
      return <path {...s} d="M12 12l8 8M20 12l-8 8" />;
    case 'slash':
      return <path {...s} d="M19 10l-6 12" />;
    case 'tri':
      return <path {...f} d="M16 10l6.5 11h-13z" />;
    default:
      return <circle {...f} cx="16" cy="16" r="3" />;
  }
}

function hueOf(id: string): string {
  const palette = ['blue', 'teal', 'green', 'amber', 'orange', 'rose', 'violet'];
  let h = 0;
  for (const ch of id) h = (h * 31 + ch.charCodeAt(0)) | 0;
  return TINT_VAR[palette[Math.abs(h) % palette.length]!]!;
}

function Drawn({ pic, bot }: { pic: MarkPicture; bot: Bot }) {
  if (pic.kind === 'emoji') {
    return (
      <svg viewBox="0 0 32 32" aria-hidden="true">
        <circle cx="16" cy="16" r="15" fill={pic.tint ? TINT_VAR[pic.tint] ?? 'var(--accent-soft)' : 'var(--accent-soft)'} />
        <text x="16" y="21.5" textAnchor="middle" fontSize="15">
          {pic.emoji}
        </text>
      </svg>
    );
  }
  if (pic.kind === 'cut') {
    return (
      <svg viewBox="0 0 32 32" aria-hidden="true">
        <circle cx="16" cy="16" r="14" fill={pic.tint ? TINT_VAR[pic.tint] ?? 'var(--accent)' : 'var(--accent)'} />
        <Glyph glyph={pic.cut} />
      </svg>
    );
  }
  const gen = pic.kind === 'generated' ? pic : (generatedMark(bot) as Extract<MarkPicture, { kind: 'generated' }>);
  return (
    <svg viewBox="0 0 32 32" aria-hidden="true">
      <g fill={gen.glyph === 'lead' ? 'var(--accent)' : hueOf(bot.team || bot.id)}>
        <ShapePath shape={gen.shape} />
      </g>
      <Glyph glyph={gen.glyph} />
    </svg>
  );
}

export function BotMark({ bot, size = 28, state }: { bot: Bot; size?: number; state?: MarkState }) {
  const { pack, slots } = useContext(MarksContext);
  const pic = markPicture(bot, pack, slots[bot.id]);
  const [failed, setFailed] = useState<string | null>(null);
  const src = pic.kind === 'image' ? fileAddress(pic.path) + (pic.v !== null ? `?v=${pic.v}` : '') : null;
  const s = markState(bot, state);
  return (
    <span className="bot-mark" data-state={s} style={{ width: size, height: size }}>
      {pic.kind === 'pack' && hasPackPicture(pic.pack, pic.slot) ? (
        <PackPicture pack={pic.pack} slot={pic.slot} />
      ) : src && failed !== src ? (
        <img src={src} alt="" width={size} height={size} onError={() => setFailed(src)} />
      ) : (
        <Drawn pic={src || pic.kind === 'pack' ? generatedMark(bot) : pic} bot={bot} />
      )}
    </span>
  );
}
