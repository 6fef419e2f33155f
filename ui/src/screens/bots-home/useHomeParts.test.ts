import { afterEach, describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { focusComposer } from './useHomeParts';

describe('after "+ New thread"', () => {
  afterEach(() => document.body.replaceChildren());

  it('the message box takes the focus, also when the chat draws it a few frames later', async () => {
    const button = document.body.appendChild(document.createElement('button'));
    button.focus();
    focusComposer();
    await new Promise((r) => window.requestAnimationFrame(r));
    const box = document.body.appendChild(document.createElement('textarea'));
    box.id = 'composer-text';
    await waitFor(() => expect(document.activeElement).toBe(box));
  });
});
