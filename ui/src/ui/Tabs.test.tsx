import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { Tabs } from './Tabs';

type View = 'all' | 'review' | 'archived';

function Harness() {
  const [view, setView] = useState<View>('all');
  return (
    <Tabs
      label="Memory filters"
      value={view}
      onChange={setView}
      tabs={[
        { id: 'all', label: 'All' },
        { id: 'review', label: 'Needs review', badge: 3 },
        { id: 'archived', label: 'Archived', icon: 'folder' },
      ]}
    >
      <p>Showing {view}</p>
    </Tabs>
  );
}

describe('Tabs', () => {
  it('one Tab stop; arrows wrap, Home and End jump, and the panel follows', async () => {
    render(<Harness />);
    const user = userEvent.setup();
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'All' }));
    const path: string[] = [];
    for (const key of ['{ArrowRight}', '{ArrowRight}', '{ArrowRight}', '{ArrowLeft}', '{End}', '{Home}']) {
      await user.keyboard(key);
      path.push(document.activeElement?.textContent ?? '');
    }
    expect(path).toEqual(['Needs review3', 'Archived', 'All', 'Archived', 'Archived', 'All']);
    await user.click(screen.getByRole('tab', { name: /Needs review/ }));
    const selected = screen.getByRole('tab', { selected: true });
    const panel = screen.getByRole('tabpanel');
    expect(panel.textContent).toBe('Showing review');
    expect(panel.getAttribute('aria-labelledby')).toBe(selected.id);
    expect(selected.getAttribute('aria-controls')).toBe(panel.id);
    expect(screen.getByRole('tablist', { name: 'Memory filters' })).toBeTruthy();
  });
});
