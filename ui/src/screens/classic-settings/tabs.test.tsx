import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { readAgents } from '../../api/replies/agents';
import { shell } from '../../test/bridge';
import { AgentsTab } from './AgentsTab';
import { AutomationsTab } from './AutomationsTab';
import { CloudSyncTab } from './CloudSyncTab';

const flush = () => act(async () => {});

describe('settings window tabs', () => {
  it('asks before switching on the agent that edits files, and adds a rule after the own ones', async () => {
    const tagger = { id: 'tagger', name: 'Tagger', editsFiles: true, rules: [{ id: 'b', text: 'Skip drafts', builtin: true }, 'Tag invoices'] };
    const tb = shell({ set_agent: { value: [{ ...tagger, on: true }] }, set_agent_rules: { value: { agents: [tagger] } } });
    let agents = readAgents([tagger])!;
    const { rerender } = render(<AgentsTab agents={agents} setAgents={(a) => (agents = a)} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Tagger' }));
    screen.getByText('This is the only agent that edits your files (it adds tags to new notes). Turn it on?');
    expect(tb.callsOf('set_agent')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Turn on' })));
    expect(tb.callsOf('set_agent')[0]!.args).toEqual({ id: 'tagger', on: true });
    expect(agents[0]!.on).toBe(true);
    rerender(<AgentsTab agents={agents} setAgents={(a) => (agents = a)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Rules · 2' }));
    fireEvent.change(screen.getByLabelText('New rule for Tagger'), { target: { value: '  Tag receipts ' } });
    await act(async () => fireEvent.keyDown(screen.getByLabelText('New rule for Tagger'), { key: 'Enter' }));
    expect(tb.callsOf('set_agent_rules')[0]!.args).toEqual({ id: 'tagger', custom: ['Tag invoices', 'Tag receipts'] });
  });

  it('an emptied day field sends the row default', async () => {
    const tb = shell({
      memories_build_control: { value: { status: { phase: 'idle' }, approvalMode: 'ask' } },
      dictation_status: { value: { auto: true, cadenceDays: 3 } },
      brevix_status: { value: {} },
      linkedin_status: { value: { connected: true, cadenceDays: 14 } },
      notion_status: { value: {} },
      website_status: { value: { auto: true, cadenceDays: 10, siteCount: 1 } },
      dictation_set_cadence: { value: {} },
      linkedin_set_cadence: { value: {} },
      website_set_cadence: { value: {} },
    });
    render(<AutomationsTab />);
    await flush();
    screen.getByText('1 site connected. Pages that have not changed are skipped, so a quiet month costs nothing.');
    const fields = screen.getAllByRole('spinbutton');
    for (const f of fields) {
      fireEvent.change(f, { target: { value: '' } });
      await act(async () => fireEvent.blur(f));
    }
    expect([tb.callsOf('dictation_set_cadence'), tb.callsOf('linkedin_set_cadence'), tb.callsOf('website_set_cadence')].map((c) => (c[0]!.args as { days: number }).days)).toEqual([1, 7, 30]);
  });

  it('local mode reads "Off (local-only)" whatever the sync flag says', async () => {
    shell({ cloud_sync_status: { value: { mode: 'local', authed: true, syncEnabled: true, localCounts: { memories: 12 }, baseUrl: 'http://10.0.0.2:7777' } }, multidevice_status: { value: { unavailable: true } } });
    render(<CloudSyncTab />);
    await flush();
    screen.getByText('Off (local-only)');
    screen.getByText('12');
    screen.getByText(/using your assigned code or URL \(http:\/\/10\.0\.0\.2:7777\)\.$/);
    expect(screen.queryByRole('button', { name: 'Sync now' })).toBeNull();
  });

  it('shows the desktop-app line when the status is unavailable', async () => {
    shell({ cloud_sync_status: { value: { unavailable: true } }, multidevice_status: { value: {} } });
    render(<CloudSyncTab />);
    await flush();
    screen.getByText('Cloud sync is available inside the Norva desktop app. Open Norva as the native app to choose how your brain is stored.');
  });
});
