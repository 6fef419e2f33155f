// Where a drop-down menu opens beside its button: at least 240 px wide, right
// edges aligned, 12 px inside the window, below the button unless the room
// there is short and there is more above, and at most 320 px tall.

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  below: boolean;
}

const MIN_WIDTH = 240;
const MARGIN = 12;
const GAP = 4;
const MAX_HEIGHT = 320;
const ROOM_BELOW = 200;

/** `height` is the menu's natural height, to place a menu that opens upward against its button. */
export function placeMenu(button: Box, viewport: { width: number; height: number }, height: number): Placement {
  const width = Math.max(0, Math.min(Math.max(MIN_WIDTH, button.right - button.left), viewport.width - 2 * MARGIN));
  const left = Math.min(Math.max(button.right - width, MARGIN), viewport.width - MARGIN - width);
  const roomBelow = viewport.height - MARGIN - (button.bottom + GAP);
  const roomAbove = button.top - GAP - MARGIN;
  const below = !(roomBelow < ROOM_BELOW && roomAbove > roomBelow);
  const maxHeight = Math.max(0, Math.min(MAX_HEIGHT, below ? roomBelow : roomAbove));
  const top = below ? button.bottom + GAP : button.top - GAP - Math.min(height, maxHeight);
  return { left, top, width, maxHeight, below };
}
