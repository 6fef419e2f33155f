import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { addImages, contactBody, isSupportEmail, platformOf, sendContact, supportAddress } from './rules';

const img = (name: string, type = 'image/png', size = 1000) => ({ name, type, size });

afterEach(() => installBridge(null));

describe('contact form rules', () => {
  it.each([
    ['a@b.co', true],
    ['a@b.c', false],
    ['a b@c.de', false],
    ['a@b', false],
    ['x@y.info', true],
  ])('e-mail %j passes: %s', (email, ok) => expect(isSupportEmail(email)).toBe(ok));

  it('attaches three of four dropped images and says why the fourth stayed out', () => {
    const r = addImages([], [img('1.png'), img('2.jpg', 'image/jpeg'), img('3.webp', 'image/webp'), img('4.png')]);
    expect(r.images.map((f) => f.name)).toEqual(['1.png', '2.jpg', '3.webp']);
    expect(r.message).toBe('You can attach up to 3 images.');
  });

  it('refuses a 6 MB PNG by name, a nameless one as "That image", and a GIF by type', () => {
    expect(addImages([], [img('big.png', 'image/png', 6 * 1024 * 1024)])).toEqual({ images: [], message: 'big.png is over 5 MB.' });
    expect(addImages([], [img('', 'image/png', 6 * 1024 * 1024)]).message).toBe('That image is over 5 MB.');
    expect(addImages([img('a.png')], [img('x.gif', 'image/gif')])).toEqual({ images: [img('a.png')], message: 'Only PNG, JPG or WebP images can be attached.' });
  });

  it('keeps the reason of the last refusal while later files still go in', () => {
    const r = addImages([], [img('x.gif', 'image/gif'), img('ok.png')]);
    expect(r.images).toHaveLength(1);
    expect(r.message).toBe('Only PNG, JPG or WebP images can be attached.');
  });

  it.each([
    ['MacIntel Mozilla/5.0 (Macintosh)', 'macos'],
    ['Win32 Mozilla/5.0 (Windows NT 10.0)', 'windows'],
    ['Linux x86_64', 'other'],
  ])('platform of %j is %s', (text, p) => expect(platformOf(text)).toBe(p));

  it('sends images only when attached, and trims e-mail and message', () => {
    const input = { email: ' a@b.co ', requestType: 'bug' as const, message: ' hi ', appVersion: '1.0', platform: 'other' as const, images: [] };
    expect(contactBody(input)).toEqual({ email: 'a@b.co', requestType: 'bug', message: 'hi', appVersion: '1.0', platform: 'other' });
    expect(contactBody({ ...input, images: [{ name: 'a', type: 'image/png', data: 'AA==' }] }).images).toHaveLength(1);
  });
});

describe('sending', () => {
  const answering = (status: number, body: string, url = supportAddress()) => {
    const bytes = [...new TextEncoder().encode(body), 1];
    return shell({
      'plugin:http|fetch': { value: 3 },
      'plugin:http|fetch_send': { value: { status, statusText: '', url, headers: [], rid: 4 } },
      'plugin:http|fetch_read_body': { value: bytes },
    });
  };

  it('posts the JSON body to the team service and takes any 2xx as sent', async () => {
    const tb = answering(204, '');
    expect(await sendContact({ email: 'a@b.co' }, false)).toBe('');
    const req = (tb.callsOf('plugin:http|fetch')[0]!.args as { clientConfig: { method: string; url: string; headers: [string, string][]; data: number[] } }).clientConfig;
    expect(req.method).toBe('POST');
    expect(req.url).toBe('https://api.norva.app/v1/support');
    expect(req.headers).toContainEqual(['content-type', 'application/json']);
    expect(JSON.parse(new TextDecoder().decode(Uint8Array.from(req.data)))).toEqual({ email: 'a@b.co' });
  });

  it.each([
    [500, '', 'Send failed (500).'],
    [422, JSON.stringify({ error: 'Message too long.' }), 'Message too long.'],
    [502, '<html>', 'Send failed (502).'],
  ])('status %i with body %j fails with %j', async (status, body, text) => {
    answering(status, body);
    expect(await sendContact({}, false)).toBe(text);
  });

  it('does not take an answer that came from another address', async () => {
    answering(200, '{}', 'https://elsewhere.example/v1/support');
    expect(await sendContact({}, false)).toBe('Could not reach support right now.');
  });

  it('says where to send from outside the app, and sends nothing in the demo', async () => {
    expect(await sendContact({}, false)).toBe('Contact support from the Norva desktop app.');
    const tb = answering(500, '');
    expect(await sendContact({}, true)).toBe('');
    expect(tb.calls).toHaveLength(0);
  });

  it('shows a network failure by its text', async () => {
    shell({ 'plugin:http|fetch': { error: 'url not allowed on the configured scope' } });
    expect(await sendContact({}, false)).toBe('url not allowed on the configured scope');
  });
});
