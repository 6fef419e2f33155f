// The picture crop of the icon picker: a square the picture always covers.

export const BOX = 168;
export const OUT = 256;

const EXTS = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg'];

/** Whether a picked or dropped path names a picture the picker takes. */
export function pictureExt(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') && EXTS.includes(path.slice(dot + 1).toLowerCase());
}

/** The scale at zoom 1: the picture's shorter side fills the square. */
export function coverScale(w: number, h: number): number {
  return Math.max(BOX / Math.max(w, 1), BOX / Math.max(h, 1));
}

/** The picture's top-left corner, kept so that the picture covers the square. */
export function clampOffset(x: number, y: number, w: number, h: number): { x: number; y: number } {
  const clamp = (v: number, min: number) => Math.min(0, Math.max(min, v));
  return { x: clamp(x, BOX - w), y: clamp(y, BOX - h) };
}
