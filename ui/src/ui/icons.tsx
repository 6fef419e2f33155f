import type { ReactElement } from 'react';

// The drawings of the icon set: line icons on a 20 x 20 grid, drawn with the
// stroke that <Icon> sets (currentColor, 1.5, round ends and joins). A dot is
// a filled circle so it keeps its size whatever the stroke.

const dot = (cx: number, cy: number, r = 1.25) => <circle key={`${cx},${cy}`} cx={cx} cy={cy} r={r} fill="currentColor" stroke="none" />;
const tray = 'M3.5 13.5v2a1.5 1.5 0 0 0 1.5 1.5h10a1.5 1.5 0 0 0 1.5-1.5v-2';
const eye = 'M2 10s3-5.5 8-5.5 8 5.5 8 5.5-3 5.5-8 5.5S2 10 2 10z';
const frame = <rect x="2.5" y="3.5" width="15" height="13" rx="1.5" />;

export const ICONS = {
  search: (
    <>
      <circle cx="8.5" cy="8.5" r="5.5" />
      <path d="m12.5 12.5 4.5 4.5" />
    </>
  ),
  add: <path d="M10 4v12M4 10h12" />,
  minus: <path d="M4 10h12" />,
  close: <path d="m5 5 10 10M15 5 5 15" />,
  check: <path d="m4 10.5 4 4 8-9" />,
  'chevron-up': <path d="m5 12.5 5-5 5 5" />,
  'chevron-down': <path d="m5 7.5 5 5 5-5" />,
  'chevron-left': <path d="m12.5 5-5 5 5 5" />,
  'chevron-right': <path d="m7.5 5 5 5-5 5" />,
  expand: <path d="M12 3h5v5M17 3l-5.5 5.5M8 17H3v-5M3 17l5.5-5.5" />,
  collapse: <path d="M16.5 8.5h-5v-5M11.5 8.5 17 3M3.5 11.5h5v5M8.5 11.5 3 17" />,
  external: <path d="M11.5 3.5h5v5M16.5 3.5 9.5 10.5M14.5 12v3.5a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1H8" />,
  mention: (
    <>
      <circle cx="10" cy="10" r="3" />
      <path d="M13 7v4a2 2 0 0 0 4 0v-1a7 7 0 1 0-2.8 5.6" />
    </>
  ),
  chat: <path d="M4 3.5h12A1.5 1.5 0 0 1 17.5 5v8a1.5 1.5 0 0 1-1.5 1.5H9.5L5.5 17.5v-3H4A1.5 1.5 0 0 1 2.5 13V5A1.5 1.5 0 0 1 4 3.5z" />,
  microphone: (
    <>
      <rect x="7.5" y="2.5" width="5" height="9.5" rx="2.5" />
      <path d="M4.5 9.5a5.5 5.5 0 0 0 11 0M10 15v2.5M7 17.5h6" />
    </>
  ),
  send: <path d="M17.5 2.5 2.5 8.5l6 3 3 6zM8.5 11.5l9-9" />,
  'level-bars': <path d="M4 12.5v3M8 9.5v6M12 6.5v9M16 3.5v12" />,
  stop: <rect x="5" y="5" width="10" height="10" rx="1.5" />,
  play: <path d="M6.5 4.2v11.6a.6.6 0 0 0 .9.5l9.2-5.8a.6.6 0 0 0 0-1L7.4 3.7a.6.6 0 0 0-.9.5z" />,
  pause: <path d="M7 4.5v11M13 4.5v11" />,
  link: <path d="M8.5 11.5a3 3 0 0 0 4.2 0l2.8-2.8a3 3 0 0 0-4.2-4.2l-1 1M11.5 8.5a3 3 0 0 0-4.2 0l-2.8 2.8a3 3 0 0 0 4.2 4.2l1-1" />,
  clock: (
    <>
      <circle cx="10" cy="10" r="7.5" />
      <path d="M10 5.5V10l3 2" />
    </>
  ),
  calendar: (
    <>
      <rect x="3" y="4.5" width="14" height="12.5" rx="1.5" />
      <path d="M3 8.5h14M7 2.5v4M13 2.5v4" />
    </>
  ),
  alert: <path d="M8.7 3.8a1.5 1.5 0 0 1 2.6 0l6.3 11A1.5 1.5 0 0 1 16.3 17H3.7a1.5 1.5 0 0 1-1.3-2.2zM10 8v3.5M10 14.2v.1" />,
  info: (
    <>
      <circle cx="10" cy="10" r="7.5" />
      <path d="M10 9v4.5M10 6.3v.1" />
    </>
  ),
  folder: <path d="M2.5 5.5A1.5 1.5 0 0 1 4 4h3.5l2 2H16a1.5 1.5 0 0 1 1.5 1.5v7A1.5 1.5 0 0 1 16 16H4a1.5 1.5 0 0 1-1.5-1.5z" />,
  file: <path d="M5 2.5h6.5l4 4v10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1v-13a1 1 0 0 1 1-1zM11.5 2.5v4h4" />,
  note: <path d="M4.5 3h11a1 1 0 0 1 1 1v8.5L12 17H4.5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM16.5 12.5H13a1 1 0 0 0-1 1V17M6.5 7h7M6.5 10h4" />,
  settings: (
    <>
      <path d="M15.24 8.03 17.31 8.33V11.67L15.24 11.97 15.1 12.31 16.35 13.99 13.99 16.35 12.31 15.1 11.97 15.24 11.67 17.31H8.33L8.03 15.24 7.69 15.1 6.01 16.35 3.65 13.99 4.9 12.31 4.76 11.97 2.69 11.67V8.33L4.76 8.03 4.9 7.69 3.65 6.01 6.01 3.65 7.69 4.9 8.03 4.76 8.33 2.69H11.67L11.97 4.76 12.31 4.9 13.99 3.65 16.35 6.01 15.1 7.69Z" />
      <circle cx="10" cy="10" r="2.5" />
    </>
  ),
  sun: (
    <>
      <circle cx="10" cy="10" r="3.5" />
      <path d="M10 2v1.5M10 16.5V18M2 10h1.5M16.5 10H18M4.3 4.3l1.1 1.1M14.6 14.6l1.1 1.1M4.3 15.7l1.1-1.1M14.6 5.4l1.1-1.1" />
    </>
  ),
  moon: <path d="M16 12.5A6.5 6.5 0 0 1 7.5 4a6.5 6.5 0 1 0 8.5 8.5z" />,
  sparkle: <path d="M9 3.5 10.4 7.6 14.5 9 10.4 10.4 9 14.5 7.6 10.4 3.5 9 7.6 7.6zM15 13v4M13 15h4" />,
  'side-panel': (
    <>
      {frame}
      <path d="M12.5 3.5v13" />
    </>
  ),
  shield: <path d="M10 2.5 16 5v4.5c0 3.8-2.6 6.6-6 8-3.4-1.4-6-4.2-6-8V5z" />,
  terminal: (
    <>
      {frame}
      <path d="m6 8 2.5 2.5L6 13M10.5 13H14" />
    </>
  ),
  'location-pin': (
    <>
      <path d="M10 17.5s5.5-5 5.5-9.5a5.5 5.5 0 0 0-11 0c0 4.5 5.5 9.5 5.5 9.5z" />
      <circle cx="10" cy="8" r="2" />
    </>
  ),
  key: (
    <>
      <circle cx="6.5" cy="13.5" r="3.5" />
      <path d="m9 11 7.5-7.5M14 6l2 2M12 8l1.5 1.5" />
    </>
  ),
  lock: (
    <>
      <rect x="4" y="9" width="12" height="8.5" rx="1.5" />
      <path d="M6.5 9V6.5a3.5 3.5 0 0 1 7 0V9" />
    </>
  ),
  more: <>{[dot(4.5, 10), dot(10, 10), dot(15.5, 10)]}</>,
  'more-vertical': <>{[dot(10, 4.5), dot(10, 10), dot(10, 15.5)]}</>,
  grip: <>{[dot(7.5, 5, 1.1), dot(12.5, 5, 1.1), dot(7.5, 10, 1.1), dot(12.5, 10, 1.1), dot(7.5, 15, 1.1), dot(12.5, 15, 1.1)]}</>,
  pencil: <path d="M13.5 3.5 16.5 6.5 7 16H4v-3zM11.5 5.5l3 3" />,
  refresh: <path d="M16 10a6 6 0 1 1-1.76-4.24M16.5 3v3.5H13" />,
  trash: <path d="M3.5 5.5h13M8 5.5v-2h4v2M5 5.5l.8 11a1 1 0 0 0 1 1h6.4a1 1 0 0 0 1-1l.8-11M8.5 9v5M11.5 9v5" />,
  undo: <path d="M7 4.5 3.5 8 7 11.5M3.5 8H12a4.5 4.5 0 0 1 0 9H9" />,
  brain: (
    <path d="M10 4.5v11M10 4.5a2.5 2.5 0 0 0-4.8-.8A2.8 2.8 0 0 0 3.2 8a2.8 2.8 0 0 0 .3 4.3A2.8 2.8 0 0 0 6.5 16a2.6 2.6 0 0 0 3.5-.5M10 4.5a2.5 2.5 0 0 1 4.8-.8A2.8 2.8 0 0 1 16.8 8a2.8 2.8 0 0 1-.3 4.3 2.8 2.8 0 0 1-3 3.7 2.6 2.6 0 0 1-3.5-.5M6 9.5h1.5M12.5 9.5H14" />
  ),
  bot: (
    <>
      <rect x="3.5" y="6.5" width="13" height="10" rx="2.5" />
      <path d="M10 6.5v-3M8 13.5h4" />
      {[dot(10, 3, 1), dot(7.5, 10.5, 1.1), dot(12.5, 10.5, 1.1)]}
    </>
  ),
  user: (
    <>
      <circle cx="10" cy="7" r="3.5" />
      <path d="M3.5 17.5a6.5 6.5 0 0 1 13 0" />
    </>
  ),
  team: (
    <>
      <circle cx="7.5" cy="7" r="3" />
      <path d="M2 17a5.5 5.5 0 0 1 11 0M13 4.3a3 3 0 0 1 0 5.4M15 12a5.5 5.5 0 0 1 3 5" />
    </>
  ),
  mail: (
    <>
      <rect x="2.5" y="4.5" width="15" height="11" rx="1.5" />
      <path d="m3 5.5 7 5.5 7-5.5" />
    </>
  ),
  inbox: <path d="M2.5 11 4.8 4.8A1.5 1.5 0 0 1 6.2 3.8h7.6a1.5 1.5 0 0 1 1.4 1L17.5 11v4.5A1.5 1.5 0 0 1 16 17H4a1.5 1.5 0 0 1-1.5-1.5zM2.5 11h4l1 2h5l1-2h4" />,
  bell: <path d="M5 13.5V9a5 5 0 0 1 10 0v4.5l1.5 1.5h-13zM8.5 17.5h3" />,
  globe: (
    <>
      <circle cx="10" cy="10" r="7.5" />
      <path d="M2.5 10h15M10 2.5c2 2.2 3 4.7 3 7.5s-1 5.3-3 7.5c-2-2.2-3-4.7-3-7.5s1-5.3 3-7.5z" />
    </>
  ),
  download: <path d={`M10 3v9.5M6 8.5l4 4 4-4${tray}`} />,
  upload: <path d={`M10 12.5V3M6 7l4-4 4 4${tray}`} />,
  copy: (
    <>
      <rect x="7" y="7" width="10" height="10" rx="1.5" />
      <path d="M13 7V4.5A1.5 1.5 0 0 0 11.5 3h-7A1.5 1.5 0 0 0 3 4.5v7A1.5 1.5 0 0 0 4.5 13H7" />
    </>
  ),
  eye: (
    <>
      <path d={eye} />
      <circle cx="10" cy="10" r="2.5" />
    </>
  ),
  'eye-off': (
    <>
      <path d={eye} />
      <circle cx="10" cy="10" r="2.5" />
      <path d="m3.5 3.5 13 13" />
    </>
  ),
  filter: <path d="M3 4h14l-5.5 6.5V16l-3 1.5v-7z" />,
  sort: <path d="M6 3.5v13M3 13.5l3 3 3-3M14 16.5v-13M11 6.5l3-3 3 3" />,
  star: <path d="M10 3 12 7.85 17.23 8.25 13.23 11.65 14.47 16.75 10 14 5.53 16.75 6.77 11.65 2.77 8.25 8 7.85Z" />,
  pin: <path d="M7.5 3h5M8.5 3v4.5L6 10.5h8L11.5 7.5V3M10 10.5V17" />,
  tag: (
    <>
      <path d="M3 4v5.2a1 1 0 0 0 .3.7l7.8 7.8a1 1 0 0 0 1.4 0l5.2-5.2a1 1 0 0 0 0-1.4L9.9 3.3a1 1 0 0 0-.7-.3H4a1 1 0 0 0-1 1z" />
      {dot(7, 7, 1.2)}
    </>
  ),
} satisfies Record<string, ReactElement>;

export type IconName = keyof typeof ICONS;

export const ICON_NAMES = Object.keys(ICONS) as IconName[];
