// Files dragged onto the window from the desktop. The shell delivers them as four events with
// local paths and the pointer's position in device pixels (divide by devicePixelRatio for CSS
// pixels); the page's own drag-and-drop never sees them.

import { listenFromEffect } from './bridge';

export const DRAG_EVENTS = {
  enter: 'norva://drag-enter',
  over: 'norva://drag-over',
  drop: 'norva://drag-drop',
  leave: 'norva://drag-leave',
} as const;

export interface DevicePoint {
  x: number;
  y: number;
}

export interface FileDragHandlers {
  enter?: (paths: string[], at: DevicePoint) => void;
  over?: (at: DevicePoint) => void;
  drop?: (paths: string[], at: DevicePoint) => void;
  leave?: () => void;
}

function point(payload: unknown): DevicePoint {
  const p = (payload as { position?: Partial<DevicePoint> } | null)?.position;
  return { x: typeof p?.x === 'number' ? p.x : 0, y: typeof p?.y === 'number' ? p.y : 0 };
}

function paths(payload: unknown): string[] {
  const list = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
}

/** Listens from an effect; the returned cleanup stops all four. */
export function onFileDrag(handlers: FileDragHandlers): () => void {
  const stops = [
    listenFromEffect(DRAG_EVENTS.enter, (p) => handlers.enter?.(paths(p), point(p))),
    listenFromEffect(DRAG_EVENTS.over, (p) => handlers.over?.(point(p))),
    listenFromEffect(DRAG_EVENTS.drop, (p) => handlers.drop?.(paths(p), point(p))),
    listenFromEffect(DRAG_EVENTS.leave, () => handlers.leave?.()),
  ];
  return () => stops.forEach((stop) => stop());
}
