import { useState } from 'react';
import type { Candidate } from '../../api/replies/botsSetup';
import { Button, Checkbox } from '../../ui';
import './botsImport.css';

// The picker the import flows share: a head that counts what will come in, the
// ticked names as chips, and a review with one row per candidate. Bots already
// here are listed but can never be ticked.

const MAX_CHIPS = 8;

/** "<n> <noun>", with "s" for any number but 1. */
export const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? '' : 's'}`;

/** A candidate that may be ticked. */
export const selectable = (c: Candidate) => !c.exists;

/** Every candidate that does not exist yet starts ticked. */
export function initialSelection(candidates: Candidate[]): Record<string, boolean> {
  return Object.fromEntries(candidates.filter(selectable).map((c) => [c.id, true]));
}

export function checkedIds(candidates: Candidate[], checked: Record<string, boolean>): string[] {
  return candidates.filter((c) => selectable(c) && checked[c.id]).map((c) => c.id);
}

export function pickerHead(candidates: Candidate[], checked: Record<string, boolean>): string {
  const n = candidates.length;
  if (n > 0 && candidates.every((c) => c.exists)) return `${plural(n, 'bot')} already in Norva`;
  const ticked = checkedIds(candidates, checked).length;
  return ticked === n ? plural(n, 'bot') : `${ticked} of ${plural(n, 'bot')} ready to come in`;
}

function tags(c: Candidate): string[] {
  return [
    c.exists ? 'already in Norva' : null,
    c.kind === 'skill' ? 'Skill' : null,
    c.secrets > 0 ? `${plural(c.secrets, 'secret')} removed` : null,
    c.memory > 0 ? plural(c.memory, 'memory note') : null,
    c.routines > 0 ? `${plural(c.routines, 'routine')}, off` : null,
    c.fresh ? 'never set up' : null,
  ].filter((t): t is string => t !== null);
}

export interface ListPickerProps {
  candidates: Candidate[];
  checked: Record<string, boolean>;
  onChange: (checked: Record<string, boolean>) => void;
  /** While adding, nothing can be ticked or cleared. */
  adding?: boolean;
  /** Names the list for assistive technology. */
  label?: string;
}

export function ListPicker({ candidates, checked, onChange, adding = false, label = 'Bots to bring in' }: ListPickerProps) {
  const [open, setOpen] = useState(false);
  const [previews, setPreviews] = useState<Record<string, boolean>>({});
  const ticked = candidates.filter((c) => selectable(c) && checked[c.id]);
  const hidden = ticked.length - MAX_CHIPS;

  return (
    <div className="list-picker">
      <div className="list-picker-head">
        <span>{pickerHead(candidates, checked)}</span>
        <Button variant="ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? 'Done' : 'Review'}
        </Button>
      </div>
      {!open && ticked.length > 0 && (
        <div className="list-picker-chips">
          {ticked.slice(0, MAX_CHIPS).map((c) => (
            <span key={c.id} className="chip">
              {c.name}
            </span>
          ))}
          {hidden > 0 && (
            <Button variant="ghost" className="link-button" onClick={() => setOpen(true)}>
              and {hidden} more
            </Button>
          )}
        </div>
      )}
      {open && (
        <ul className="list-picker-rows" aria-label={label}>
          {candidates.map((c) => (
            <li key={c.id} className="list-picker-row">
              <Checkbox
                label={c.name}
                checked={selectable(c) && !!checked[c.id]}
                disabled={c.exists || adding}
                onChange={(on) => onChange({ ...checked, [c.id]: on })}
              />
              {tags(c).map((t) => (
                <span key={t} className="chip">
                  {t}
                </span>
              ))}
              {c.role && <p className="muted list-picker-role">{c.role}</p>}
              {c.preview && (
                <>
                  <Button variant="ghost" aria-expanded={!!previews[c.id]} onClick={() => setPreviews({ ...previews, [c.id]: !previews[c.id] })}>
                    {previews[c.id] ? 'Hide' : 'Preview'}
                  </Button>
                  {previews[c.id] && (
                    <p className="list-picker-preview">
                      {c.preview}
                      {c.chars > c.preview.length ? '…' : ''}
                    </p>
                  )}
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
