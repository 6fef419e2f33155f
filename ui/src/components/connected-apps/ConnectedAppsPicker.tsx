import { useState } from 'react';
import type { FoundConnector } from '../../api/replies/botsSetup';
import { Button, Checkbox } from '../../ui';
import { plural } from '../bots-import/ListPicker';
import '../bots-import/botsImport.css';

// The connected apps (MCP servers) found in the user's other AI apps, to tick
// for bringing over: a head that counts them and a review of each.

/** Ticked when new, switched on where it is, and not one Claude Code bots already have. */
export function preselectedApps(servers: FoundConnector[]): Record<string, boolean> {
  return Object.fromEntries(servers.filter((s) => !s.exists && !s.disabled && s.from !== 'claude_code').map((s) => [s.id, true]));
}

export function tickedApps(servers: FoundConnector[], checked: Record<string, boolean>): string[] {
  return servers.filter((s) => !s.exists && checked[s.id]).map((s) => s.id);
}

export function appsHead(servers: FoundConnector[], checked: Record<string, boolean>): string {
  const n = servers.length;
  if (n > 0 && servers.every((s) => s.exists)) return `${plural(n, 'app')} already in Norva`;
  return `${tickedApps(servers, checked).length} of ${plural(n, 'app')} ticked`;
}

const origin = (s: FoundConnector) => (s.where ? `${s.fromLabel}, ${s.where}` : s.fromLabel);

export interface ConnectedAppsPickerProps {
  servers: FoundConnector[];
  checked: Record<string, boolean>;
  onChange: (checked: Record<string, boolean>) => void;
  disabled?: boolean;
}

export function ConnectedAppsPicker({ servers, checked, onChange, disabled = false }: ConnectedAppsPickerProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="apps-picker">
      <div className="list-picker-head">
        <span>{appsHead(servers, checked)}</span>
        <Button variant="ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? 'Done' : 'Review'}
        </Button>
      </div>
      {open && (
        <ul className="list-picker-rows" aria-label="Connected apps to bring in">
          {servers.map((s) => (
            <li key={s.id} className="list-picker-row">
              <Checkbox
                label={s.name}
                checked={!s.exists && !!checked[s.id]}
                disabled={s.exists || disabled}
                onChange={(on) => onChange({ ...checked, [s.id]: on })}
              />
              {origin(s) && <span className="chip">{origin(s)}</span>}
              {s.exists && <span className="chip">already in Norva</span>}
              {s.disabled && <span className="chip">turned off there</span>}
              {s.needs > 0 && <span className="chip">{plural(s.needs, 'key')} to add again</span>}
              {s.from === 'claude_code' && (
                <p className="muted list-picker-role">Already works for bots on Claude Code. Bring it in for bots on Codex.</p>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
