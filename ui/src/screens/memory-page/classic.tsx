import type { ClassicScreenProps } from '../../frame/screens';
import { MemoryPage } from './MemoryPage';

/** The memory page inside the classic view: notes open in the notes view, sources on the Connections page. */
export default function ClassicMemoryPage({ openSource, go }: ClassicScreenProps) {
  return <MemoryPage openNote={openSource} browseFolder={() => go('notes')} openSetup={() => go('integrations')} />;
}
