import type { MemoryMapOverlayProps } from '../../frame/screens';
import { Dialog } from '../../ui';
import { MemoryMap } from './MemoryMap';
import './memory-page.css';

/** The memory map over the classic view; Escape or the close button closes it. */
export default function MemoryMapOverlay({ onClose, openNote }: MemoryMapOverlayProps) {
  return (
    <Dialog open wide title="Memory map" onClose={onClose} className="memory-map-dialog">
      <MemoryMap variant="overlay" openNote={openNote} onLeave={onClose} />
    </Dialog>
  );
}
