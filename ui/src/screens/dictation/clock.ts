const two = (n: number) => String(n).padStart(2, '0');

/** Elapsed time as minutes and seconds, two digits each: "03:07". */
export function clock(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`;
}
