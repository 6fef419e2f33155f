import { useCallback, useState } from 'react';
import { AiAppsPanel, type PanelReport } from '../../../components/ai-apps/AiAppsPanel';
import { Button } from '../../../ui';
import { report, SetupFrame, type SetupPageProps } from './Frame';

export default function ConnectPage({ next }: SetupPageProps) {
  const [panel, setPanel] = useState<PanelReport>({ loading: true, connectedCount: 0, connectableCount: 0 });
  const onReport = useCallback((r: PanelReport) => setPanel(r), []);
  const connected = panel.connectedCount > 0;
  const skip = () => {
    report('onboarding.skip', 'connect', {});
    next(false);
  };
  return (
    <SetupFrame
      kicker="Connect your AI"
      title="Connect Norva to your AI"
      sub="This is the big one. Once connected, Claude, ChatGPT and your other AI apps can recall everything Norva learns about you, as it learns it. One click each, no copy-paste."
      footer={
        <>
          {!connected && (
            <Button variant="ghost" onClick={skip}>
              Skip for now
            </Button>
          )}
          <Button variant="primary" disabled={!connected} onClick={() => next(true)}>
            Continue
          </Button>
        </>
      }
    >
      <AiAppsPanel layout="compact" onReport={onReport} />
      {!connected && !panel.loading && (
        <p className="muted small">Set an app up by hand? Press Recheck and Norva picks it up. Skip for now loses nothing: you can connect apps later.</p>
      )}
    </SetupFrame>
  );
}
