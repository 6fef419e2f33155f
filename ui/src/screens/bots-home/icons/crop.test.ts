import { describe, expect, it } from 'vitest';
import { BOX, clampOffset, coverScale, pictureExt } from './crop';

describe('the icon crop', () => {
  it.each([
    ['/home/me/face.PNG', true], ['/home/me/a.jpeg', true], ['/x/y.svg', true], ['/x/y.webp', true],
    ['/x/y.bmp', false], ['/x/png', false], ['/x.png/readme', false],
  ])('takes %s: %s', (p, ok) => expect(pictureExt(p)).toBe(ok));

  it('covers the square with the shorter side and keeps it covered', () => {
    expect(coverScale(336, 168)).toBe(1);
    expect(coverScale(84, 840)).toBe(2);
    const w = 336;
    expect(clampOffset(10, 10, w, BOX)).toEqual({ x: 0, y: 0 });
    expect(clampOffset(-500, -3, w, BOX)).toEqual({ x: BOX - w, y: 0 });
    expect(clampOffset(-20, 0, w, BOX)).toEqual({ x: -20, y: 0 });
  });
});
