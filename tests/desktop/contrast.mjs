// Reading the real window's pixels for contrast: a strip of an X window grabbed with
// ImageMagick's `import`, its background (the colour most of it has), and how much of it stands
// out from that background as text does, measured as WCAG's contrast ratio.
import { execFileSync } from 'node:child_process';

/** The X window id of the top-level window with this title. */
export function windowId(title, env) {
  return execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', `^${title}$`], { env, encoding: 'utf8', timeout: 15000 })
    .trim().split('\n')[0];
}

/** The window's size in pixels. */
export function windowSize(id, env) {
  const info = execFileSync('xwininfo', ['-id', id], { env, encoding: 'utf8', timeout: 15000 });
  const read = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)[1]);
  return { width: read('Width'), height: read('Height') };
}

/** The RGB pixels of a rectangle of the window, as [r, g, b] triples. */
export function grab(id, { x, y, width, height }, env) {
  const raw = execFileSync('import', ['-window', id, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'],
    { env, timeout: 20000, maxBuffer: 64 * 1024 * 1024 });
  const pixels = [];
  for (let i = 0; i + 2 < raw.length; i += 3) pixels.push([raw[i], raw[i + 1], raw[i + 2]]);
  return pixels;
}

const channel = (v) => {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};

/** WCAG relative luminance of an sRGB colour. */
export const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

/** WCAG contrast ratio of two colours (1 to 21). */
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * The strip's background (its most common colour), the strongest contrast any pixel has against
 * it, and how many pixels reach `floor` against it: anti-aliased text has its cores at the full
 * text colour, so a readable label has many such pixels.
 */
export function textContrast(pixels, floor = 4.5) {
  const counts = new Map();
  for (const p of pixels) {
    const key = p.join(',');
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  let best = 1;
  let strong = 0;
  for (const p of pixels) {
    const ratio = contrast(p, background);
    if (ratio > best) best = ratio;
    if (ratio >= floor) strong += 1;
  }
  return { background, best, strong };
}
