import type { PreviewInput } from './items';

// Opening the file viewer from anywhere in the bots home: its module loads on
// first use, in a chunk of its own.

export function showPreview(items: readonly PreviewInput[], start = 0): void {
  void import('./index').then((m) => m.openPreview(items, start));
}
