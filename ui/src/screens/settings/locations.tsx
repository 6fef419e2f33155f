import { useEffect, useState } from 'react';
import { callCommand, errorText } from '../../api/call';
import { readMemoryScope, scopeError, type MemoryScope } from '../../api/replies/settings';
import { platform, platformWords } from '../../lib/platform';
import { shellDialog } from '../../shell/bridge';
import { Button, ErrorLine, TextField } from '../../ui';
import { Row } from './small';

// The memory locations editor: the folders the brain reads, the folder where
// it keeps what it makes, and old converted notes to move there. Settings and
// the classic settings window show the same editor in their own words.

const KIND_WORD = { drive: 'Drive', volume: 'Drive', network: 'Network', home: null } as const;

export type LocationsWording = 'settings' | 'classic';

export function pathExample(p = platform()): string {
  if (p === 'windows') return 'D:\\Notes or \\\\server\\share';
  return p === 'mac' ? '/Volumes/Drive/Notes' : '/media/you/Drive/Notes';
}

/** The classic window's example names a share's folder on Windows. */
export function classicPathExample(p = platform()): string {
  return p === 'windows' ? 'D:\\Notes or \\\\server\\share\\notes' : pathExample(p);
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

/** How many converted notes to offer moving; none when the scan failed or found none. */
export function convertedOffer(reply: unknown): number {
  if (typeof reply !== 'object' || reply === null) return 0;
  const r = reply as { count?: unknown; error?: unknown };
  if (r.error) return 0;
  return typeof r.count === 'number' && r.count > 0 ? r.count : 0;
}

const count = (reply: unknown, key: string): number => {
  const v = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>)[key] : undefined;
  return typeof v === 'number' && v > 0 ? v : 0;
};

/** The line after moving converted notes; the classic window also says how many it left. */
export function movedLine(reply: unknown, wording: LocationsWording): string {
  const line = `Moved ${plural(count(reply, 'moved'), 'note')} into the memory folder.`;
  const skipped = count(reply, 'skipped');
  return wording === 'classic' && skipped > 0 ? `${line} Left ${skipped} alone.` : line;
}

/** The line after a new memory folder is chosen, with the files moved into it. */
export function storeChangedLine(reply: unknown): string {
  const moved = count(reply, 'moved');
  const left = count(reply, 'left');
  const line = moved > 0 ? `Memory folder changed. Moved ${plural(moved, 'file')}.` : 'Memory folder changed.';
  const skipped = count(reply, 'skipped');
  // Files of the user's own in the old folder stay where they are, and the user hears so; so do
  // Norva's own files that the new folder already holds a file of the same name for.
  const withLeft = left > 0 ? `${line} Left ${plural(left, 'file')} of your own where ${left === 1 ? 'it was' : 'they were'}.` : line;
  return skipped > 0
    ? `${withLeft} Kept ${plural(skipped, 'file')} in the old folder: the new one already has ${skipped === 1 ? 'a file' : 'files'} of the same name.`
    : withLeft;
}

const WORDS = {
  settings: {
    lead: null,
    note: 'The folders Norva reads to make memories, on any drive or network share. Removing one stops new reading there; memories already made stay.',
    under: null,
    wholeHome: 'Your whole home folder',
    field: () => `Paste a path, like ${pathExample()}`,
    store: 'Files Norva makes: ',
    converted: 'Older versions saved text copies beside the originals. Move them into the memory folder? Your PDFs and notes are not touched.',
    busy: 'Working on it…',
  },
  classic: {
    lead: 'The folders Norva reads to make memories. Add folders on other drives or network shares too.',
    note: null,
    under: 'Removing a folder stops new reading there. Memories already made from it stay.',
    wholeHome: 'Your whole home folder.',
    field: () => `Or paste a path, like ${classicPathExample()}`,
    store: 'Where Norva keeps the files it makes, like text copies of your PDFs. Your own folders stay untouched. ',
    converted:
      'Older versions of Norva saved text copies of your PDFs beside the originals. Move them into the memory folder? Your PDFs and your own notes are not touched, and your memories stay.',
    busy: 'Working on it.',
  },
} as const;

export function MemoryLocations({ wording = 'settings' }: { wording?: LocationsWording }) {
  const w = WORDS[wording];
  const [scope, setScope] = useState<MemoryScope | null>(null);
  const [converted, setConverted] = useState(0);
  const [path, setPath] = useState('');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = () =>
    callCommand('memory_scope', { op: 'get' }).then(
      (r) => {
        const s = readMemoryScope(r);
        if (s) setScope(s);
      },
      (e: unknown) => setError(errorText(e)),
    );
  useEffect(() => {
    void load().then(() =>
      callCommand('memory_scope', { op: 'legacy_scan' }).then(
        (r) => setConverted(convertedOffer(r)),
        () => {},
      ),
    );
  }, []);

  const run = async (args: { op: string; folders?: string[] }, success: (reply: unknown) => string, after?: () => void) => {
    setBusy(true);
    setError(null);
    setDone(null);
    try {
      const reply = await callCommand('memory_scope', args);
      const failed = scopeError(reply);
      if (failed) setError(failed);
      else {
        setDone(success(reply));
        after?.();
        await load();
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const added = () => 'Added. Norva is reading it now.';
  const addTyped = () => void run({ op: 'add', folders: [path.trim()] }, added, () => setPath(''));
  const addPicked = async () => {
    const picked = await shellDialog.open({ directory: true, title: 'Add a folder for Norva to read' }).catch(() => null);
    if (typeof picked === 'string') await run({ op: 'add', folders: [picked] }, added);
  };
  const changeStore = async () => {
    const picked = await shellDialog.open({ directory: true, title: 'Choose the Norva memory folder' }).catch(() => null);
    if (typeof picked === 'string') await run({ op: 'store_set', folders: [picked] }, storeChangedLine);
  };
  const moveConverted = () =>
    void run(
      { op: 'legacy_move' },
      (r) => movedLine(r, wording),
      () => setConverted(0),
    );

  if (!scope) return error ? <ErrorLine>{error}</ErrorLine> : null;
  const alone = scope.locations.length < 2;
  const words = platformWords();
  const typed = path.trim() !== '';
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Memory locations
      </h3>
      <div>
        {w.lead && <p className="muted">{w.lead}</p>}
        {w.note && <p className="muted">{w.note}</p>}
        <ul className="settings-list" aria-label="Memory locations">
          {scope.wholeHome && scope.locations.length === 0 && <li>{w.wholeHome}</li>}
          {scope.locations.map((l) => (
            <li key={l.path} className="settings-row">
              <div>
                <div>
                  {l.label}
                  {l.kind && KIND_WORD[l.kind] && ` · ${KIND_WORD[l.kind]}`}
                  {!l.reachable && ' · Not reachable right now'}
                </div>
                <div className="muted">{l.path}</div>
              </div>
              <Button
                disabled={busy || alone}
                title={alone ? 'Add another folder first' : 'Stop reading this folder. Memories already made stay.'}
                onClick={() => void run({ op: 'remove', folders: [l.path] }, () => 'Removed. Memories already made from it stay.')}
              >
                Remove
              </Button>
            </li>
          ))}
        </ul>
        {w.under && <p className="muted">{w.under}</p>}
        <div className="settings-add">
          {wording === 'classic' && (
            <Button disabled={busy} onClick={() => void addPicked()}>
              Add folder
            </Button>
          )}
          <TextField
            label={w.field()}
            value={path}
            onChange={setPath}
            disabled={busy}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && typed) addTyped();
            }}
          />
          {wording === 'classic' ? (
            typed && (
              <Button disabled={busy} onClick={addTyped}>
                Add
              </Button>
            )
          ) : (
            <Button disabled={busy} onClick={() => (typed ? addTyped() : void addPicked())}>
              {typed ? 'Add' : 'Add folder'}
            </Button>
          )}
        </div>
        <Row
          title="Norva memory folder"
          text={
            <>
              {w.store}
              {scope.store.dir ?? 'Checking…'}
            </>
          }
        >
          {scope.store.dir && (
            <Button disabled={busy} onClick={() => void callCommand('reveal_path', { path: scope.store.dir! }).catch(() => {})}>
              {words.reveal}
            </Button>
          )}
          {!scope.store.isDefault && (
            <Button disabled={busy} onClick={() => void run({ op: 'store_set', folders: [] }, () => 'Back to the default memory folder.')}>
              Use default
            </Button>
          )}
          <Button disabled={busy} onClick={() => void changeStore()}>
            Change
          </Button>
        </Row>
        {converted > 0 && (
          <Row title={`${plural(converted, 'converted note')} next to your PDFs`} text={w.converted}>
            <Button disabled={busy} onClick={() => setConverted(0)}>
              Leave them
            </Button>
            <Button variant="primary" disabled={busy} onClick={moveConverted}>
              Move them
            </Button>
          </Row>
        )}
        {busy && <p className="muted">{w.busy}</p>}
        {done && <p role="status">{done}</p>}
        <ErrorLine>{error}</ErrorLine>
      </div>
    </div>
  );
}
