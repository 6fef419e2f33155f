import { act, cleanup, render } from '@testing-library/react';
import { bench, describe } from 'vitest';
import { VirtualList } from './VirtualList';

// What a screen pays to show, and then scroll, a list of 10,000 rows, against
// drawing every row. Run: npx vitest bench --run src/ui/VirtualList.bench.tsx

const ROWS = Array.from({ length: 10_000 }, (_, i) => ({ id: i, text: `Memory ${i}` }));
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 720 });

describe('10,000 rows', () => {
  bench('windowed: mount and scroll through 20 screens', () => {
    const { container } = render(
      <VirtualList items={ROWS} itemKey={(r) => r.id} rowHeight={36} label="Memories" renderItem={(r) => <span>{r.text}</span>} />,
    );
    const box = container.querySelector<HTMLElement>('.vlist')!;
    for (let i = 1; i <= 20; i++) {
      act(() => {
        Object.defineProperty(box, 'scrollTop', { configurable: true, value: i * 720 });
        box.dispatchEvent(new Event('scroll'));
      });
    }
    cleanup();
  });

  bench('every row drawn: mount only', () => {
    render(
      <ul>
        {ROWS.map((r) => (
          <li key={r.id}>
            <span>{r.text}</span>
          </li>
        ))}
      </ul>,
    );
    cleanup();
  }, { iterations: 5 });
});
