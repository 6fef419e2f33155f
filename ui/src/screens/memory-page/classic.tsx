import type { ClassicScreenProps } from '../../frame/screens';
import { MemoryPage } from './MemoryPage';

/** The memory page inside the classic view: notes open in the notes view, sources on the Connections page. */
export default function ClassicMemoryPage({ capabilities, openSource, go }: ClassicScreenProps) {
  return <MemoryPage capabilities={capabilities} openNote={openSource} browseFolder={() => go('notes')} openSetup={() => go('integrations')} />;
}
