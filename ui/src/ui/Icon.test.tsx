import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ICON_NAMES, Icon } from './Icon';

describe('Icon', () => {
  it('every name draws an svg on the 20 x 20 grid with at least one shape', () => {
    expect(ICON_NAMES.length).toBeGreaterThanOrEqual(40);
    const { container } = render(
      <>
        {ICON_NAMES.map((name) => (
          <Icon key={name} name={name} />
        ))}
      </>,
    );
    const svgs = [...container.querySelectorAll('svg')];
    expect(svgs.map((s) => s.getAttribute('data-icon'))).toEqual(ICON_NAMES);
    for (const svg of svgs) {
      expect(svg.getAttribute('viewBox')).toBe('0 0 20 20');
      expect(svg.querySelectorAll('path, circle, rect').length, svg.getAttribute('data-icon')!).toBeGreaterThan(0);
    }
  });

  it('covers the names the screens ask for', () => {
    const wanted = ['search', 'add', 'mention', 'chat', 'close', 'microphone', 'send', 'level-bars', 'stop', 'chevron-up', 'chevron-down',
      'chevron-left', 'chevron-right', 'expand', 'link', 'clock', 'check', 'alert', 'folder', 'file', 'settings', 'sparkle', 'side-panel',
      'shield', 'terminal', 'location-pin', 'key', 'lock', 'more', 'pencil', 'refresh', 'trash', 'undo'];
    expect(wanted.filter((n) => !(ICON_NAMES as string[]).includes(n))).toEqual([]);
  });

  it('defaults to 18 px and hides itself unless labelled; other props reach the svg', () => {
    const { container } = render(
      <>
        <Icon name="search" data-testid="plain" />
        <Icon name="alert" size={24} label="Warning" className="warn" style={{ color: 'red' }} />
      </>,
    );
    const plain = screen.getByTestId('plain');
    expect([plain.getAttribute('width'), plain.getAttribute('aria-hidden'), plain.getAttribute('role')]).toEqual(['18', 'true', null]);
    const warn = screen.getByRole('img', { name: 'Warning' });
    expect([warn.getAttribute('width'), warn.getAttribute('class'), warn.style.color]).toEqual(['24', 'icon warn', 'red']);
    expect(container.querySelectorAll('[aria-hidden="true"]')).toHaveLength(1);
  });
});
