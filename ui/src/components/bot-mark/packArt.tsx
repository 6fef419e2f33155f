import type { ReactElement } from 'react';
import { SLOTS, type Slot } from '../../model/marks';

// The pictures of the icon packs, drawn here as small SVG characters on a
// 32-unit square: each pack has a handful of characters, and each slot is one
// character in one colourway, so every slot of a pack has a picture of its own
// and none has to be fetched.

type Colours = { body: string; dark: string; back: string };
type Draw = (c: Colours) => ReactElement;

const INK = '#2b2b33';
const CHEEK = '#f29aa6';

/** Two dot eyes and a small smile, the shared face of the vegetables. */
function Face({ y = 18, x = 16, gap = 3.2 }: { y?: number; x?: number; gap?: number }) {
  return (
    <g>
      <circle cx={x - gap} cy={y} r="1.2" fill={INK} />
      <circle cx={x + gap} cy={y} r="1.2" fill={INK} />
      <path d={`M${x - 1.6} ${y + 2.2}q1.6 1.4 3.2 0`} fill="none" stroke={INK} strokeWidth="0.9" strokeLinecap="round" />
      <circle cx={x - gap - 1.6} cy={y + 2} r="1" fill={CHEEK} opacity="0.8" />
      <circle cx={x + gap + 1.6} cy={y + 2} r="1" fill={CHEEK} opacity="0.8" />
    </g>
  );
}

const LEAF = '#4f9a4a';

const VEG: Draw[] = [
  // carrot
  (c) => (
    <g>
      <path d="M13 8c-1-3 1-5 3-5 0 2-1 3-3 5zM19 8c1-3-1-5-3-5 0 2 1 3 3 5z" fill={LEAF} />
      <path d="M9 10q7-4 14 0L17 28q-1 2-2 0z" fill={c.body} />
      <Face y={14} />
    </g>
  ),
  // tomato
  (c) => (
    <g>
      <circle cx="16" cy="18" r="10" fill={c.body} />
      <path d="M16 8l2 3 3-1-2 3 3 1-4 0-2 2-2-2-4 0 3-1-2-3 3 1z" fill={LEAF} />
      <Face y={19} />
    </g>
  ),
  // aubergine
  (c) => (
    <g>
      <path d="M16 9c6 0 9 6 8 12s-6 8-9 7-8-5-7-11 3-8 8-8z" fill={c.body} />
      <path d="M12 9q4-3 8 0l-2 2h-4z" fill={LEAF} />
      <path d="M16 4v5" stroke={LEAF} strokeWidth="2" strokeLinecap="round" />
      <Face y={18} />
    </g>
  ),
  // broccoli
  (c) => (
    <g>
      <path d="M13 18h6l1 10h-8z" fill="#b8d99a" />
      <g fill={c.body}>
        <circle cx="11" cy="13" r="5" />
        <circle cx="21" cy="13" r="5" />
        <circle cx="16" cy="10" r="6" />
        <circle cx="16" cy="16" r="5" />
      </g>
      <Face y={14} />
    </g>
  ),
  // mushroom
  (c) => (
    <g>
      <path d="M12 17h8v8q0 3-4 3t-4-3z" fill="#f3e6d0" />
      <path d="M4 17q0-11 12-11t12 11z" fill={c.body} />
      <circle cx="10" cy="12" r="1.6" fill="#fff" opacity="0.85" />
      <circle cx="20" cy="10" r="1.3" fill="#fff" opacity="0.85" />
      <circle cx="23" cy="14" r="1" fill="#fff" opacity="0.85" />
      <Face y={21} gap={2.2} />
    </g>
  ),
  // pepper
  (c) => (
    <g>
      <path d="M16 5q2 0 2 3" fill="none" stroke={LEAF} strokeWidth="2" strokeLinecap="round" />
      <path d="M8 12q0-4 5-4 3 1 6 0 5 0 5 4 0 8-3 14-2 2-5 0-3 2-5 0-3-6-3-14z" fill={c.body} />
      <Face y={16} />
    </g>
  ),
  // onion
  (c) => (
    <g>
      <path d="M16 4q1 4 4 6 6 4 5 10-2 7-9 7t-9-7q-1-6 5-10 3-2 4-6z" fill={c.body} />
      <path d="M16 10v16M12 12q-3 7 0 14M20 12q3 7 0 14" fill="none" stroke={c.dark} strokeWidth="0.7" opacity="0.5" />
      <Face y={19} />
    </g>
  ),
  // corn
  (c) => (
    <g>
      <path d="M16 5c5 0 7 6 7 12s-3 10-7 10-7-4-7-10 2-12 7-12z" fill={c.body} />
      <path d="M9 16q-3 8 5 12l2-6zM23 16q3 8-5 12l-2-6z" fill={LEAF} />
      <g fill={c.dark} opacity="0.35">
        <circle cx="13" cy="10" r="1" />
        <circle cx="16" cy="8.5" r="1" />
        <circle cx="19" cy="10" r="1" />
      </g>
      <Face y={15} gap={2.6} />
    </g>
  ),
];

/** An animal's round face; ears, markings and muzzle come from the species. */
function Head({ c, children, ears }: { c: Colours; children?: ReactElement; ears: ReactElement }) {
  return (
    <g>
      {ears}
      <circle cx="16" cy="18" r="10" fill={c.body} />
      {children}
      <circle cx="12.5" cy="17" r="1.3" fill={INK} />
      <circle cx="19.5" cy="17" r="1.3" fill={INK} />
    </g>
  );
}

const ANIMALS: Draw[] = [
  // cat
  (c) => (
    <Head c={c} ears={<path d="M7 15l2-9 6 4zM25 15l-2-9-6 4z" fill={c.body} />}>
      <g>
        <path d="M15 20h2l-1 1z" fill={CHEEK} />
        <path d="M6 20h5M6 22l5-1M26 20h-5M26 22l-5-1" stroke={c.dark} strokeWidth="0.6" />
      </g>
    </Head>
  ),
  // bear
  (c) => (
    <Head
      c={c}
      ears={
        <g fill={c.body}>
          <circle cx="8.5" cy="10" r="3.5" />
          <circle cx="23.5" cy="10" r="3.5" />
        </g>
      }
    >
      <g>
        <ellipse cx="16" cy="21.5" rx="4" ry="3" fill={c.back} />
        <ellipse cx="16" cy="20.5" rx="1.5" ry="1" fill={INK} />
      </g>
    </Head>
  ),
  // rabbit
  (c) => (
    <Head
      c={c}
      ears={
        <g fill={c.body}>
          <ellipse cx="12" cy="7" rx="2.5" ry="6" />
          <ellipse cx="20" cy="7" rx="2.5" ry="6" />
        </g>
      }
    >
      <g>
        <ellipse cx="16" cy="21" rx="1.3" ry="1" fill={CHEEK} />
        <circle cx="11" cy="21" r="1.2" fill={CHEEK} opacity="0.7" />
        <circle cx="21" cy="21" r="1.2" fill={CHEEK} opacity="0.7" />
      </g>
    </Head>
  ),
  // fox
  (c) => (
    <Head c={c} ears={<path d="M6 16l1-11 8 6zM26 16l-1-11-8 6z" fill={c.body} />}>
      <g>
        <path d="M8 20q4 0 8 7 4-7 8-7-2 8-8 8t-8-8z" fill="#fff" />
        <circle cx="16" cy="24" r="1.2" fill={INK} />
      </g>
    </Head>
  ),
  // owl
  (c) => (
    <g>
      <path d="M6 12l3-6 5 5zM26 12l-3-6-5 5z" fill={c.dark} />
      <rect x="6" y="8" width="20" height="20" rx="10" fill={c.body} />
      <circle cx="12" cy="16" r="4" fill="#fff" />
      <circle cx="20" cy="16" r="4" fill="#fff" />
      <circle cx="12" cy="16" r="1.8" fill={INK} />
      <circle cx="20" cy="16" r="1.8" fill={INK} />
      <path d="M15 20h2l-1 2.5z" fill="#e8a13a" />
      <path d="M11 24q5 3 10 0" fill="none" stroke={c.dark} strokeWidth="0.8" />
    </g>
  ),
  // frog
  (c) => (
    <g>
      <ellipse cx="16" cy="20" rx="11" ry="8" fill={c.body} />
      <circle cx="10" cy="12" r="4" fill={c.body} />
      <circle cx="22" cy="12" r="4" fill={c.body} />
      <circle cx="10" cy="12" r="2.2" fill="#fff" />
      <circle cx="22" cy="12" r="2.2" fill="#fff" />
      <circle cx="10" cy="12" r="1.1" fill={INK} />
      <circle cx="22" cy="12" r="1.1" fill={INK} />
      <path d="M10 21q6 4 12 0" fill="none" stroke={INK} strokeWidth="1" strokeLinecap="round" />
    </g>
  ),
  // panda
  (c) => (
    <Head
      c={{ ...c, body: '#fbfbf8' }}
      ears={
        <g fill={c.dark}>
          <circle cx="8.5" cy="10" r="3.5" />
          <circle cx="23.5" cy="10" r="3.5" />
        </g>
      }
    >
      <g>
        <ellipse cx="12.5" cy="17" rx="2.6" ry="3" fill={c.dark} />
        <ellipse cx="19.5" cy="17" rx="2.6" ry="3" fill={c.dark} />
        <ellipse cx="16" cy="21.5" rx="1.4" ry="1" fill={INK} />
      </g>
    </Head>
  ),
  // mouse
  (c) => (
    <Head
      c={c}
      ears={
        <g>
          <circle cx="8" cy="11" r="5" fill={c.body} />
          <circle cx="24" cy="11" r="5" fill={c.body} />
          <circle cx="8" cy="11" r="2.8" fill={CHEEK} />
          <circle cx="24" cy="11" r="2.8" fill={CHEEK} />
        </g>
      }
    >
      <circle cx="16" cy="21" r="1.4" fill={CHEEK} />
    </Head>
  ),
];

const SKIN = '#f6d7bd';

/** A character's face with big eyes; the hair is drawn behind (back) and over (fringe). */
function Character({ hair, back, fringe, eyes }: { hair: string; back?: string; fringe: string; eyes: string }) {
  return (
    <g>
      {back && <path d={back} fill={hair} />}
      <ellipse cx="16" cy="18" rx="8.5" ry="9" fill={SKIN} />
      <path d={fringe} fill={hair} />
      <g>
        <ellipse cx="12.6" cy="19" rx="1.7" ry="2.3" fill={eyes} />
        <ellipse cx="19.4" cy="19" rx="1.7" ry="2.3" fill={eyes} />
        <circle cx="13.1" cy="18.2" r="0.7" fill="#fff" />
        <circle cx="19.9" cy="18.2" r="0.7" fill="#fff" />
      </g>
      <path d="M15 24q1 0.8 2 0" fill="none" stroke={INK} strokeWidth="0.8" strokeLinecap="round" />
      <circle cx="10.5" cy="22.5" r="1.1" fill={CHEEK} opacity="0.7" />
      <circle cx="21.5" cy="22.5" r="1.1" fill={CHEEK} opacity="0.7" />
    </g>
  );
}

const ANIME: Draw[] = [
  // bob
  (c) => <Character hair={c.body} eyes={c.dark} back="M5 20q-1-14 11-14t11 14v6h-4V18H9v8H5z" fringe="M7.5 17q0-9 8.5-9t8.5 9q-4-4-8-2-4-2-9 2z" />,
  // spiky
  (c) => <Character hair={c.body} eyes={c.dark} fringe="M6 18l1-6-3-2 5-1 1-4 4 3 3-5 2 5 5-3-1 5 5 1-3 3 1 4-4-3-3 2-2-3-3 3-3-2z" />,
  // twin tails
  (c) => (
    <Character
      hair={c.body}
      eyes={c.dark}
      back="M4 12q-3 8 1 16 3-6 3-12zM28 12q3 8-1 16-3-6-3-12zM7 16q0-10 9-10t9 10z"
      fringe="M7.5 17q1-8 8.5-8t8.5 8q-3-2-5-1l-1-3-2 3-3-3-1 3q-2-1-5 1z"
    />
  ),
  // long
  (c) => <Character hair={c.body} eyes={c.dark} back="M5 29V17q0-11 11-11t11 11v12h-4V18H9v11z" fringe="M7.5 18q0-10 8.5-10t8.5 10q-2-5-8.5-5-2 3-8.5 5z" />,
  // bun
  (c) => (
    <Character
      hair={c.body}
      eyes={c.dark}
      back="M16 1a4 4 0 1 1 0 8 4 4 0 1 1 0-8zM7 17q0-10 9-10t9 10z"
      fringe="M7.5 17q2-8 8.5-8t8.5 8q-5-3-8.5-3t-8.5 3z"
    />
  ),
  // side part
  (c) => <Character hair={c.body} eyes={c.dark} back="M6 20q-1-13 10-13t10 13z" fringe="M7.5 18q0-10 9-10t8 9q-6-5-14-1z" />,
];

// Colourways: body, dark (markings, eyes), back (the tile behind).
const VEG_COLOURS: Colours[][] = [
  [{ body: '#ee8a2f', dark: '#a85514', back: '#fde7cf' }, { body: '#d9652b', dark: '#8f3d12', back: '#fbe0d2' }, { body: '#f0b43a', dark: '#a87412', back: '#fdf0cc' }],
  [{ body: '#e0473f', dark: '#8e1f1a', back: '#fbdcd9' }, { body: '#f2b633', dark: '#9c6f0d', back: '#fdf0cc' }, { body: '#ec7d3b', dark: '#98441a', back: '#fde3cf' }],
  [{ body: '#7b4fb4', dark: '#4a2a78', back: '#ece0f8' }, { body: '#a06bd0', dark: '#5f3490', back: '#f2e8fb' }, { body: '#5f3f94', dark: '#38225e', back: '#e6def3' }],
  [{ body: '#4f9a4a', dark: '#2c5f28', back: '#dff0dc' }, { body: '#6db35e', dark: '#3b7331', back: '#e7f5e2' }, { body: '#3f8a6a', dark: '#205a42', back: '#dbefe7' }],
  [{ body: '#d9503f', dark: '#8e2a1e', back: '#fbdcd6' }, { body: '#b08356', dark: '#6b4a29', back: '#f3e7da' }, { body: '#8c6bd0', dark: '#5a3d96', back: '#ece4fa' }],
  [{ body: '#d8392f', dark: '#8b1a14', back: '#fad8d5' }, { body: '#f0c132', dark: '#9c7a0b', back: '#fdf2cc' }, { body: '#56a845', dark: '#2f6b24', back: '#e2f3dd' }],
  [{ body: '#f1d9a6', dark: '#b08a3e', back: '#fbf3e2' }, { body: '#c3538c', dark: '#7a2756', back: '#f8dceb' }, { body: '#e8c27a', dark: '#a07a2c', back: '#fbf0da' }],
  [{ body: '#f3cb3f', dark: '#9f7d0c', back: '#fdf3cc' }, { body: '#e9a93a', dark: '#9a6612', back: '#fcebd0' }, { body: '#f6e07c', dark: '#a89128', back: '#fdf8d9' }],
];

const ANIMAL_COLOURS: Colours[][] = [
  [{ body: '#f0a65a', dark: '#9c5a1d', back: '#fdebd8' }, { body: '#8f8f9a', dark: '#4b4b55', back: '#ebebef' }, { body: '#3b3b44', dark: '#15151a', back: '#e3e3ea' }],
  [{ body: '#a9744a', dark: '#5e3a1e', back: '#f2e4d8' }, { body: '#e7d6b8', dark: '#8f7a54', back: '#f8f1e5' }, { body: '#5d4636', dark: '#2e2018', back: '#e8e1dc' }],
  [{ body: '#f2ecea', dark: '#a79995', back: '#f7e5ea' }, { body: '#c9a483', dark: '#7b5b3f', back: '#f3e9df' }, { body: '#9a9aa6', dark: '#55555f', back: '#ececf1' }],
  [{ body: '#e8762e', dark: '#90410f', back: '#fde3cf' }, { body: '#c4552c', dark: '#74280f', back: '#f8dccf' }, { body: '#d9b38a', dark: '#8a6640', back: '#f7ecdf' }],
  [{ body: '#a57c52', dark: '#5b3f22', back: '#f1e5d7' }, { body: '#8f8b9c', dark: '#4c4858', back: '#ebe9f1' }, { body: '#d6b25e', dark: '#82631d', back: '#f9f0d9' }],
  [{ body: '#6cbf5a', dark: '#36752a', back: '#e3f5de' }, { body: '#3f9a7a', dark: '#1f5a45', back: '#dbf0e8' }, { body: '#a8c94a', dark: '#62801a', back: '#eff6d8' }],
  [{ body: '#fbfbf8', dark: '#2b2b33', back: '#e9f2e4' }, { body: '#fbfbf8', dark: '#6b4a3a', back: '#f5ebe4' }, { body: '#fbfbf8', dark: '#3b4a6b', back: '#e4e9f5' }],
  [{ body: '#b9b5c2', dark: '#66626f', back: '#efedf3' }, { body: '#d8c0a8', dark: '#86694c', back: '#f6eee5' }, { body: '#f0eee9', dark: '#9d978c', back: '#f6f1ee' }],
];

const HAIR: Colours[] = [
  { body: '#2d2a3a', dark: '#3b5bb5', back: '#e4e8f7' },
  { body: '#e0a93b', dark: '#3f7a4a', back: '#fbf0d6' },
  { body: '#d9577a', dark: '#6b3aa0', back: '#fae0e8' },
  { body: '#4aa3c9', dark: '#1f5f8a', back: '#ddeef6' },
];

function table(draws: Draw[], colours: (i: number) => Colours): Record<Slot, () => ReactElement> {
  const out = {} as Record<Slot, () => ReactElement>;
  SLOTS.forEach((slot, i) => {
    const draw = draws[i % draws.length]!;
    const c = colours(i);
    out[slot] = () => (
      <>
        <rect width="32" height="32" rx="7" fill={c.back} />
        {draw(c)}
      </>
    );
  });
  return out;
}

const ART: Record<string, Record<Slot, () => ReactElement>> = {
  veg: table(VEG, (i) => VEG_COLOURS[i % VEG.length]![Math.floor(i / VEG.length) % 3]!),
  animal: table(ANIMALS, (i) => ANIMAL_COLOURS[i % ANIMALS.length]![Math.floor(i / ANIMALS.length) % 3]!),
  anime: table(ANIME, (i) => HAIR[Math.floor(i / ANIME.length) % HAIR.length]!),
};

/** The packs the app can draw; only these are offered. */
export const DRAWN_PACKS = Object.keys(ART);

export function hasPackPicture(pack: string, slot: string): boolean {
  return Object.hasOwn(ART, pack) && Object.hasOwn(ART[pack]!, slot);
}

/** One pack picture as an SVG, or null when the pack or slot has none. */
export function PackPicture({ pack, slot }: { pack: string; slot: string }) {
  if (!hasPackPicture(pack, slot)) return null;
  return (
    <svg viewBox="0 0 32 32" aria-hidden="true" data-pack={pack} data-slot={slot}>
      {ART[pack]![slot as Slot]()}
    </svg>
  );
}
