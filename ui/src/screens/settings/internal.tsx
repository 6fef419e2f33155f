import { useState } from 'react';
import { useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { classicViewOn, FEATURE_FLAGS, setClassicView, setPreviewMode, usePreviewMode, type PreviewMode } from '../../lib/preview';
import { Switch } from '../../ui';
import { Choices, PageHead, Row } from './small';

// The staff page: how the app looks, and the flags users do not see. A view
// switch only; nothing here grants anything.

export function InternalSection() {
  const mode = usePreviewMode();
  const [classic, setClassic] = useState(classicViewOn);
  useWindowEvent(WINDOW_EVENTS.viewMode, () => setClassic(classicViewOn()));
  return (
    <section aria-label="Internal">
      <PageHead title="Internal" lead="Only Norva team accounts see this page. Switch how the app looks to check what users get." />
      <Choices<PreviewMode>
        title="Show the app as"
        value={mode}
        onChange={setPreviewMode}
        choices={[
          { value: 'internal', title: 'Internal (all features)', text: 'Every feature, including the ones still hidden from users.' },
          { value: 'user', title: 'View as normal user', text: 'What a signed-in user sees today. This page stays so you can switch back.' },
          { value: 'demo', title: 'New user demo', text: 'The app as someone who just installed it sees it.' },
        ]}
      />
      <h3 className="settings-row-title" data-anchor="group">
        Features hidden from users
      </h3>
      <div>
        <ul className="settings-list">
          {FEATURE_FLAGS.map((f) => (
            <li key={f.name} className="settings-row">
              <div>
                <div>{f.label}</div>
                <code className="muted">{f.name}</code>
              </div>
              <span className="chip">Hidden from users</span>
            </li>
          ))}
        </ul>
        <p className="muted">In Internal mode all of these are on for you. Users never see them until a flag is opened up in src/flags.</p>
      </div>
      <h3 className="settings-row-title" data-anchor="group">
        Layout
      </h3>
      <Row title="Classic view" text="The older Norva layout. For checking old behaviour only, users never see it.">
        <Switch bare label="Classic view" checked={classic} onChange={setClassicView} />
      </Row>
    </section>
  );
}
