import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { Transfer } from './Transfer';

// Bringing in a setup zip: the user sees where each file would go, a file
// Claude would run stays out until ticked, and undo says what it left alone.

afterEach(() => installBridge(null));

const PREVIEW = {
  ok: true,
  files: [
    { ns: 'claude', rel: 'agents/writer.md', type: 'agent', name: 'writer', status: 'missing', target: '/h/.claude/agents/writer.md', runs: false },
    { ns: 'claude', rel: 'hooks/start.sh', type: 'hook', name: 'start.sh', status: 'missing', target: '/h/.claude/hooks/start.sh', runs: true },
    {
      ns: 'project:shop',
      rel: 'Makefile',
      type: 'other',
      name: 'Makefile',
      status: 'unavailable',
      target: null,
      runs: false,
      note: 'A setup zip does not carry this kind of file, so it is never placed.',
    },
  ],
  mcp: [],
  summary: { missing: 2, differs: 0, identical: 0, mcpMissing: 0, mcpDiffers: 0 },
};

describe('importing a setup zip', () => {
  it('names each target, keeps what runs out until ticked, and reports what undo left alone', async () => {
    const tb = shell({
      'plugin:dialog|open': { value: '/h/their.zip' },
      claude_import_preview: { value: PREVIEW },
      claude_import_apply: { value: { ok: true, placed: 1, mcpMerged: 0, skipped: 2, backedUp: 0, backupDir: '/d/b1' } },
      claude_import_undo: { value: { ok: true, restored: 0, removed: 1, skipped: [{ target: '/h/.claude/agents/writer.md', reason: 'It was changed since the import.' }] } },
    });
    render(<Transfer items={[]} back={() => {}} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Import' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose a zip…' }));
    await screen.findByText('/h/.claude/agents/writer.md');
    expect(screen.getByText('/h/.claude/hooks/start.sh')).toBeTruthy();
    expect(screen.getByText(/never placed/)).toBeTruthy();
    const hook = screen.getByRole<HTMLInputElement>('checkbox', { name: 'Take start.sh: Claude runs it' });
    expect(hook.checked).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Apply import' }));
    await screen.findByText(/Imported 1 file/);
    const files = (tb.callsOf('claude_import_apply')[0]?.args as { decisions: { files: Record<string, string> } })?.decisions.files;
    expect(files).toEqual({ 'claude/agents/writer.md': 'take-theirs', 'claude/hooks/start.sh': 'skip', 'project:shop/Makefile': 'skip' });
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(screen.getByText(/Left as they are: \/h\/\.claude\/agents\/writer\.md \(It was changed/)).toBeTruthy());
  });
});
