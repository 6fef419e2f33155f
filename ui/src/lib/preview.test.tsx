import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { config } from '../config';
import { FEATURE_FLAGS, flagOn, previewMode, setPreviewMode, useFlag, setStartOn, startOn } from './preview';
import { STORAGE_KEYS } from './storage';

const signIn = (email: string) => localStorage.setItem(STORAGE_KEYS.account, JSON.stringify({ email, uid: 'u' }));

describe('preview mode', () => {
  it.each([
    ['nobody signed in', null, null, 'user'],
    ['a user asking for internal', 'someone@x.io', null, 'user'],
    ['a user with a stored demo', 'someone@x.io', 'demo', 'user'],
    ['staff with nothing stored', 'STAFF', null, 'internal'],
    ['staff with user stored', 'STAFF', 'user', 'user'],
    ['staff with demo stored', 'STAFF', 'demo', 'demo'],
    ['staff with garbage stored', 'STAFF', 'admin', 'internal'],
  ])('%s', (_n, email, stored, mode) => {
    if (email) signIn(email === 'STAFF' ? config.staffEmails[0]!.toUpperCase() : email);
    if (stored) localStorage.setItem(STORAGE_KEYS.previewMode, stored);
    expect(previewMode()).toBe(mode);
  });

  it('switching to user hides every flag at once in every reader', () => {
    signIn(config.staffEmails[0]!);
    const Reader = ({ flag }: { flag: (typeof FEATURE_FLAGS)[number]['name'] }) => <p>{`${flag}:${useFlag(flag)}`}</p>;
    render(
      <>
        {FEATURE_FLAGS.map((f) => (
          <Reader key={f.name} flag={f.name} />
        ))}
      </>,
    );
    expect(screen.getAllByText(/:true$/)).toHaveLength(9);
    act(() => setPreviewMode('user'));
    expect(screen.getAllByText(/:false$/)).toHaveLength(9);
    act(() => setPreviewMode('internal'));
    expect(localStorage.getItem(STORAGE_KEYS.previewMode)).toBeNull();
    expect(flagOn('classic_view')).toBe(true);
  });

  it('the start screen reads anything but memory as bots and announces changes', () => {
    localStorage.setItem(STORAGE_KEYS.startOn, 'chat');
    expect(startOn()).toBe('bots');
    const heard = vi.fn();
    window.addEventListener('norva:start-on', (e) => {
      heard((e as CustomEvent<unknown>).detail);
    }, { once: true });
    setStartOn('memory');
    expect(startOn()).toBe('memory');
    expect(heard).toHaveBeenCalledWith('memory');
  });
});
