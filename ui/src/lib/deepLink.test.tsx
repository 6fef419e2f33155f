import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { raise, WINDOW_EVENTS } from './events';
import { shell } from '../test/bridge';
import { DEEP_LINKS } from '../api/deepLinks';
import { useDeepLink, type DeepLinkSource } from './deepLink';

function Receiver<T>({ source, got }: { source: DeepLinkSource<T>; got: T[] }) {
  useDeepLink(source, (v) => got.push(v));
  return null;
}

describe('deep-link receivers', () => {
  it('take the stored value once, then listen to the native and window events', async () => {
    const tb = shell({ take_invite_code: { seq: [{ value: 'launch-code-1' }, { value: null }] } });
    const got: string[] = [];
    const { unmount } = render(<Receiver source={DEEP_LINKS.inviteCode} got={got} />);
    await act(async () => {});
    await act(async () => tb.fire('deep-link://invite', 'event-code-2'));
    await act(async () => raise(WINDOW_EVENTS.inviteCode, { code: '  window-code-3 ' }));
    await act(async () => raise(WINDOW_EVENTS.inviteCode, { code: '   ' }));
    expect(got).toEqual(['launch-code-1', 'event-code-2', 'window-code-3']);
    expect(tb.callsOf('take_invite_code')).toHaveLength(1);
    unmount();
    await act(async () => tb.fire('deep-link://invite', 'after-unmount'));
    expect(got).toHaveLength(3);
  });

  it.each([
    [{ code: 'efgh', state: 'abcd' }, { code: 'efgh', state: 'abcd' }],
    [{ code: 'efgh' }, null],
    [null, null],
    ['efgh', null],
  ])('openclaw callback %j reads as %j', async (stored, expected) => {
    shell({ take_openclaw_callback: { value: stored } });
    const got: unknown[] = [];
    render(<Receiver source={DEEP_LINKS.openclawCallback} got={got} />);
    await act(async () => {});
    expect(got).toEqual(expected ? [expected] : []);
  });

  it('hands the sign-in callback link over whole and trimmed', async () => {
    const tb = shell({ take_auth_callback_url: { value: null } });
    const got: string[] = [];
    render(<Receiver source={DEEP_LINKS.authCallback} got={got} />);
    await act(async () => {});
    await act(async () => tb.fire('auth://callback', ' norvaai://auth/callback?code=x&state=y '));
    expect(got).toEqual(['norvaai://auth/callback?code=x&state=y']);
  });
});
