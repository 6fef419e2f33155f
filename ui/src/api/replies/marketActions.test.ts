import { describe, expect, it } from 'vitest';
import { readCheckout, readMarketId, readMarketUpdate, readPreviewUrl, readRemoved } from './market';

// The bots marketplace's action replies: a good reply reads as sent, anything
// of the wrong type reads as "nothing said".

describe('bots marketplace action replies', () => {
  it.each([
    ['an installed bot', () => readMarketId({ id: 'b_new' }), 'b_new'],
    ['an install without an id', () => readMarketId({ id: 12 }), null],
    ['a free checkout', () => readCheckout({ free: true }), { free: true }],
    ['a paid checkout', () => readCheckout({ url: 'https://pay' }), { free: false }],
    ['an update with kept copies', () => readMarketUpdate({ id: 'b1', version: '1.2', keptCopies: ['a.md', 3] }), { id: 'b1', version: '1.2', keptCopies: ['a.md'] }],
    ['an update of the wrong shape', () => readMarketUpdate({ version: 2, keptCopies: 'a.md' }), { id: null, version: '', keptCopies: [] }],
    ['a preview address', () => readPreviewUrl({ url: 'https://x/p' }), 'https://x/p'],
    ['a preview without one', () => readPreviewUrl({ url: '' }), null],
    ['a deleted listing', () => readRemoved({ deleted: true }), { deleted: true }],
    ['an unlisted one', () => readRemoved({ deleted: 'true' }), { deleted: false }],
  ])('%s', (_name, read, want) => expect(read()).toEqual(want));
});
