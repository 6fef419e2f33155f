import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/bridge';
import { Guard } from './Guard';
import { lazyScreen, type ScreenModule } from './screens';

const Hello = ({ name }: { name: string }) => <p>hello {name}</p>;

describe('a lazily loaded screen', () => {
  it('loads its module on first use only, showing a busy region until then', async () => {
    const module = deferred<ScreenModule<{ name: string }>>();
    const load = vi.fn(() => module.promise);
    const Screen = lazyScreen(load);
    expect(load).not.toHaveBeenCalled();

    const { rerender } = render(<Screen name="Ann" />);
    expect(load).toHaveBeenCalledOnce();
    expect(document.querySelector('[aria-busy="true"]')).not.toBeNull();
    await act(async () => module.resolve({ default: Hello }));
    expect(screen.getByText('hello Ann')).toBeTruthy();

    rerender(<Screen name="Bo" />);
    expect(screen.getByText('hello Bo')).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });

  it('once preloaded draws in the first render', async () => {
    const Screen = lazyScreen(() => Promise.resolve({ default: Hello }));
    await Screen.preload();
    render(<Screen name="Cy" />);
    expect(screen.getByText('hello Cy')).toBeTruthy();
  });

  it('a preload and a first render that come close together share one load', async () => {
    const module = deferred<ScreenModule<{ name: string }>>();
    const load = vi.fn(() => module.promise);
    const Screen = lazyScreen(load);
    const preloaded = Screen.preload();
    render(<Screen name="Di" />);
    expect(Screen.loaded()).toBe(false);
    await act(async () => module.resolve({ default: Hello }));
    await preloaded;
    expect(Screen.loaded()).toBe(true);
    expect(screen.getByText('hello Di')).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });

  it('a load that failed is tried again the next time', async () => {
    const load = vi.fn<() => Promise<ScreenModule<{ name: string }>>>().mockRejectedValueOnce(new Error('offline')).mockResolvedValue({ default: Hello });
    const Screen = lazyScreen(load);
    await expect(Screen.preload()).rejects.toThrow('offline');
    expect(Screen.loaded()).toBe(false);
    await Screen.preload();
    render(<Screen name="Ed" />);
    expect(screen.getByText('hello Ed')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('a module that fails to load throws to the guard around it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Screen = lazyScreen<object>(() => Promise.reject(new Error('chunk missing')));
    render(
      <Guard label="This view">
        <Screen />
      </Guard>,
    );
    await act(async () => {});
    expect(screen.getByText('chunk missing')).toBeTruthy();
  });
});
