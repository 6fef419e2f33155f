import { afterEach, describe, expect, it } from 'vitest';
import { installBridge, type NorvaBridge } from './bridge';
import { onFileDrag } from './dragDrop';

afterEach(() => installBridge(null));

describe('onFileDrag', () => {
  it('hands each drag event its paths and device-pixel position, and stops on cleanup', async () => {
    const listeners = new Map<string, (p: unknown) => void>();
    const bridge: NorvaBridge = {
      label: 'main',
      invoke: async () => null,
      listen: async (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
      emit: async () => {},
    };
    installBridge(bridge);
    const seen: unknown[] = [];
    const stop = onFileDrag({
      enter: (paths, at) => seen.push(['enter', paths, at]),
      over: (at) => seen.push(['over', at]),
      drop: (paths, at) => seen.push(['drop', paths, at]),
      leave: () => seen.push(['leave']),
    });
    await new Promise((r) => setTimeout(r, 0));
    listeners.get('norva://drag-enter')?.({ paths: ['/home/u/a.md', 3], position: { x: 10, y: 20 } });
    listeners.get('norva://drag-over')?.({ position: { x: 11, y: 21 } });
    listeners.get('norva://drag-drop')?.({ paths: ['/home/u/a.md'], position: { x: 12, y: 22 } });
    listeners.get('norva://drag-leave')?.(null);
    expect(seen).toEqual([
      ['enter', ['/home/u/a.md'], { x: 10, y: 20 }],
      ['over', { x: 11, y: 21 }],
      ['drop', ['/home/u/a.md'], { x: 12, y: 22 }],
      ['leave'],
    ]);
    stop();
    await new Promise((r) => setTimeout(r, 0));
    expect(listeners.size).toBe(0);
  });
});
