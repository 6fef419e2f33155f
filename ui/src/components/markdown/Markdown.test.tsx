import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Markdown } from './Markdown';
import { imageSource, isCallout, platformPills } from './rules';

describe('bot Markdown drawn safely', () => {
  it('keeps web and mail links, drops script links and raw HTML', () => {
    const { container } = render(
      <Markdown text={'[ok](https://a.io) [mail](mailto:x@a.io) [bad](javascript:alert(1)) [tab](java\tscript:x) <b id="raw">raw</b> <script>x()</script>'} />,
    );
    expect([...container.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(['https://a.io', 'mailto:x@a.io']);
    expect(screen.getByText('bad').closest('a')).toBeNull();
    expect(container.querySelector('#raw, script')).toBeNull();
  });

  it.each([
    ['https://cdn.io/a.png', null, { kind: 'web', url: 'https://cdn.io/a.png' }],
    ['http://cdn.io/a.png', null, { kind: 'blocked' }],
    ['data:image/png;base64,AA==', null, { kind: 'inline', url: 'data:image/png;base64,AA==' }],
    ['data:image/svg+xml;base64,AA==', null, { kind: 'blocked' }],
    ['file:///tmp/My%20pic.png', null, { kind: 'local', path: '/tmp/My pic.png' }],
    ['~/pic.png', '/bots/b', { kind: 'blocked' }],
    ['../shared/./x.png', '/bots/b/files', { kind: 'local', path: '/bots/b/shared/x.png' }],
    ['x.png', null, { kind: 'blocked' }],
  ])('image %s from %s', (src, base, want) => expect(imageSource(src, base)).toEqual(want));

  it('reads platform cells and call-outs', () => {
    expect(platformPills('LinkedIn + X and Newsletter')).toEqual(['linkedin', 'x', 'newsletter']);
    expect(platformPills('LinkedIn + a blog')).toBeNull();
    expect([isCallout('Heads up: slow'), isCallout('Decided already'), isCallout('Your call here')]).toEqual([true, false, true]);
  });
});
