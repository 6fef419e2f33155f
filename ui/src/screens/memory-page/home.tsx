import { useState } from 'react';
import { classicViews, type HomeScreenProps } from '../../frame/screens';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button } from '../../ui';
import { MemoryPage } from './MemoryPage';

/**
 * The bots home's "Memory" screen. Notes open in Settings' notes browser and
 * the files' set-up in the memory locations editor; the other sources' set-up
 * panels live on the Connections page, shown here in place of the memory page.
 */
export default function HomeMemoryPage(_: HomeScreenProps) {
  const [connections, setConnections] = useState(false);
  if (connections) {
    const Connections = classicViews.integrations.screen;
    return (
      <div className="memory-connections">
        <Button variant="ghost" icon="chevron-left" onClick={() => setConnections(false)}>
          Back to Memory
        </Button>
        <Connections
          home={null}
          go={() => setConnections(false)}
          openSource={(note) => raise(WINDOW_EVENTS.openSettings, { section: 'notes', note })}
          openNote={null}
        />
      </div>
    );
  }
  return (
    <MemoryPage
      openNote={(note) => raise(WINDOW_EVENTS.openSettings, { section: 'notes', note })}
      browseFolder={(folder) => raise(WINDOW_EVENTS.openSettings, folder ? { section: 'notes', folder } : { section: 'notes' })}
      openSetup={(kind) => (kind === 'files' ? raise(WINDOW_EVENTS.openSettings, { section: 'privacy#Memory locations' }) : setConnections(true))}
    />
  );
}
