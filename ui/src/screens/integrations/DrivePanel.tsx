import { useCallback, useEffect, useRef, useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { config } from '../../config';
import { count, isObj, objects, str, type Obj } from '../../lib/json';
import { platform } from '../../lib/platform';
import { shellDialog } from '../../shell/bridge';
import { Button, Checkbox, Dialog, SearchField } from '../../ui';
import { AI_UNAVAILABLE, folderErrorText, googleErrorText, pickedOutcome, readNowOutcome, typeLabel } from './gdrive';
import { isHttps } from './gmail';
import { ActiveLine, InfoLine, Tiles, whenText } from './pieces';
import { memoryCountOf } from './status';

const SYNC_POLL_MS = 2_000;
const SEARCH_DELAY_MS = 300;
const SIGN_IN_WAIT = "Please finish on Google's page in your browser. This page updates by itself.";

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});
type Mode = 'auto' | 'manual';

async function chooseFolder(title: string): Promise<string | null> {
  const picked: unknown = await shellDialog.open({ directory: true, title }).catch(() => null);
  const path: unknown = Array.isArray(picked) ? (picked as unknown[])[0] : picked;
  return typeof path === 'string' ? path : null;
}

export function DrivePanel({ onChange }: { onChange: () => void }) {
  const [s, setS] = useState<Obj | null>(null);
  const [checking, setChecking] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [mode, setMode] = useState<Mode>('auto');
  const [asking, setAsking] = useState(false);
  const [picking, setPicking] = useState(false);
  const pickAfterSignIn = useRef(false);

  const reload = useCallback(async (fresh: boolean) => {
    const reply = await callCommand('gdrive_status', { fresh }).catch(() => null);
    setS(isObj(reply) ? reply : { unavailable: true, folders: [] });
  }, []);

  useEffect(() => {
    let alive = true;
    void callCommand('gdrive_status', { fresh: true })
      .catch(() => null)
      .then((reply) => alive && setS(isObj(reply) ? reply : { unavailable: true, folders: [] }));
    return () => {
      alive = false;
    };
  }, []);

  const google = objOf(s?.google);
  const signingIn = google.signingIn === true;
  useEffect(() => {
    if (!s || (s.syncing !== true && !signingIn)) return;
    const timer = setTimeout(() => void reload(false), SYNC_POLL_MS);
    return () => clearTimeout(timer);
  }, [s, signingIn, reload]);

  // In manual mode the file picker follows the Google sign-in once it ends.
  useEffect(() => {
    if (s && !signingIn && pickAfterSignIn.current) {
      pickAfterSignIn.current = false;
      setPicking(true);
    }
  }, [s, signingIn]);

  if (!s) return <p className="muted">Looking for Google Drive...</p>;

  const checkAgain = async () => {
    setChecking(true);
    await reload(true);
    setChecking(false);
  };

  const startGoogle = async () => {
    try {
      const reply = objOf(await callCommand('gdrive_google_start'));
      const url = reply.url;
      if (reply.ok === false || !isHttps(url)) {
        pickAfterSignIn.current = false;
        setInfo(googleErrorText(reply.error));
        return;
      }
      setInfo(SIGN_IN_WAIT);
      await api.openExternal(url).catch(() => setInfo(SIGN_IN_WAIT));
    } catch (e) {
      pickAfterSignIn.current = false;
      setInfo(`Could not connect: ${errorText(e)}`);
    } finally {
      await reload(false);
    }
  };

  const connect = async (folder: string | null, as: Mode | null) => {
    setBusy('connect');
    setInfo(null);
    try {
      const reply = objOf(await callCommand('gdrive_connect', { folder, mode: as }));
      if (reply.ok === false) {
        setInfo(folderErrorText(reply.error));
        return false;
      }
      return true;
    } catch (e) {
      setInfo(`Could not connect: ${errorText(e)}`);
      return false;
    } finally {
      setBusy(null);
      await reload(false);
      onChange();
    }
  };

  const connectDrive = async (manualFolder: boolean) => {
    const folder = manualFolder ? await chooseFolder('Choose your Google Drive folder') : null;
    if (manualFolder && !folder) return;
    setConnecting(false);
    if (!(await connect(folder, mode))) return;
    if (google.configured === true && google.connected !== true) {
      pickAfterSignIn.current = mode === 'manual';
      await startGoogle();
    } else if (mode === 'manual') {
      setPicking(true);
    } else {
      setInfo('Google Drive is connected. Norva is reading your files now.');
    }
  };

  const addFolder = async () => {
    const folder = await chooseFolder('Choose a folder from your Google Drive');
    if (folder && (await connect(folder, null))) setInfo('Folder added. Norva will read it soon.');
  };

  const setDriveMode = async (next: Mode) => {
    try {
      const reply = objOf(await callCommand('gdrive_set_mode', { mode: next }));
      if (reply.ok === false) setInfo(folderErrorText(reply.error));
      else setInfo(next === 'manual' ? 'Manual is on. Norva now reads only the files you choose.' : 'Auto is on. Norva will read new and changed files from now on.');
    } catch (e) {
      setInfo(errorText(e));
    } finally {
      await reload(false);
    }
  };

  const readNow = async () => {
    setBusy('read');
    try {
      setInfo(readNowOutcome(await callCommand('gdrive_sync_now')));
    } catch (e) {
      setInfo(`Check failed: ${errorText(e)}`);
    } finally {
      setBusy(null);
      await reload(false);
    }
  };

  const removeFolder = async (folder: string) => {
    try {
      const reply = objOf(await callCommand('gdrive_remove_folder', { folder }));
      if (reply.ok === false) setInfo(folderErrorText(reply.error));
      else setInfo(`Folder removed. ${count(reply.memoriesDeleted)} memories from it were deleted.`);
    } catch (e) {
      setInfo(errorText(e));
    } finally {
      await reload(false);
      onChange();
    }
  };

  const disconnect = async (deleteMemories: boolean) => {
    setAsking(false);
    try {
      const reply = objOf(await api.gdriveDisconnect(deleteMemories));
      if (reply.ok === false) setInfo('Google Drive could not be disconnected. Please try again.');
      else
        setInfo(
          deleteMemories
            ? `Google Drive is disconnected. ${count(reply.memoriesDeleted)} memories were deleted. Your Drive files were not changed.`
            : 'Google Drive is disconnected. Your memories are still saved. Your Drive files were not changed.',
        );
    } catch {
      setInfo('Google Drive could not be disconnected. Please try again.');
    } finally {
      await reload(false);
      onChange();
    }
  };

  const limit = count(s.firstReadLimit) || 50;
  const mac = platform() === 'mac';
  const connectDialog = (
    <Dialog
      open={connecting}
      title="Connect Google Drive?"
      onClose={() => setConnecting(false)}
      actions={
        <>
          <Button onClick={() => void connectDrive(true)}>Choose folder</Button>
          <Button variant="primary" onClick={() => void connectDrive(false)}>
            Connect
          </Button>
        </>
      }
    >
      <ul>
        <li>Norva will read the files in your Google Drive and save the important parts as memories.</li>
        <li>Norva only reads. It never saves, changes or deletes anything in your Drive.</li>
        {google.configured === true && <li>Next, Google will ask you to let Norva read your Docs, Sheets and Slides.</li>}
        {mac && <li>Your Mac may also ask for permission. Please choose Allow.</li>}
      </ul>
      <ModeChoice mode={mode} onChange={setMode} autoText={`Norva reads your ${limit} newest files. After that, it reads new and changed files automatically.`} />
      <p className="muted">Have a big Drive? We recommend Manual, so you choose what Norva reads.</p>
    </Dialog>
  );
  const picker = picking && <FilePicker limit={limit} onClose={() => setPicking(false)} onPicked={(text) => (setPicking(false), setInfo(text), void reload(false))} />;

  if (s.connected !== true) {
    let face;
    if (s.unavailable === true) {
      face = (
        <>
          <h3>Norva could not check right now</h3>
          <p className="muted">Norva may still be starting. Please try again in a moment.</p>
        </>
      );
    } else if (s.available !== true) {
      face = (
        <>
          <h3>Google Drive was not found</h3>
          <p className="muted">
            Please install Google Drive for desktop and sign in. Then click Check again. If your Drive is already on this {mac ? 'Mac' : 'computer'}, you can select it
            yourself.
          </p>
          <Button onClick={() => void api.openExternal(config.driveDownload).catch(() => undefined)}>Get Google Drive for desktop</Button>
        </>
      );
    }
    if (face) {
      return (
        <div>
          {face}
          <div className="conn-actions">
            <Button disabled={checking} onClick={() => void checkAgain()}>
              {checking ? 'Checking...' : 'Check again'}
            </Button>
            <Button onClick={() => setConnecting(true)}>Select it manually</Button>
          </div>
          <InfoLine text={info} />
          {connectDialog}
          {picker}
        </div>
      );
    }
    return (
      <div>
        <h3>Google Drive was found</h3>
        <p className="muted">
          Connect it, and Norva will turn your Drive files into memories. Norva reads PDF, Word, PowerPoint, Excel and text files
          {google.configured === true ? ', and also Google Docs, Sheets and Slides' : ''}.
        </p>
        <Button variant="primary" disabled={busy !== null} onClick={() => setConnecting(true)}>
          Connect Google Drive
        </Button>
        <InfoLine text={info} />
        {connectDialog}
        {picker}
      </div>
    );
  }

  const manual = s.mode === 'manual';
  const memories = memoryCountOf(s);
  const folders = objects(s.folders);
  const files = count(s.fileCount);
  const skipped = count(objOf(s.firstRead).skipped);
  const total = count(s.syncTotal);
  return (
    <div>
      {s.available === false ? (
        <p className="conn-help">Google Drive is not available right now. Is Google Drive for desktop running? Nothing is lost. Norva will continue when Drive is back.</p>
      ) : manual ? (
        <strong>Active. Norva reads the files you choose.</strong>
      ) : (
        <ActiveLine n={memories} noun="memories from your Drive" lastAt={s.lastSyncAt} />
      )}
      {s.aiUnavailable === true && <p className="muted">{AI_UNAVAILABLE}</p>}
      {str(s.lastError) && <p className="muted">{folderErrorText(s.lastError)}</p>}
      <Tiles
        tiles={[
          { value: memories, label: 'memories from your Drive' },
          { value: count(objOf(s.stats).inboxCandidates), label: 'in your inbox to check' },
          manual
            ? { value: `${count(s.pickedReadCount)} of ${count(s.pickedCount)}`, label: 'chosen files read' }
            : { value: `${Math.min(count(s.processedCount), files)} of ${files}`, label: 'files read' },
        ]}
      />
      <ModeChoice mode={manual ? 'manual' : 'auto'} onChange={(m) => void setDriveMode(m)} autoText="Norva reads new and changed files by itself." />
      {manual && <Button onClick={() => setPicking(true)}>Choose files</Button>}
      {!manual && skipped > 0 && (
        <p className="muted">
          Norva started with your {limit} newest files. {skipped} older file{skipped === 1 ? ' was' : 's were'} skipped. If you change one of them, Norva will read it.
        </p>
      )}
      <h4>{folders.length === 1 ? 'Your Drive folder' : 'Your Drive folders'}</h4>
      <ul className="conn-folders">
        {folders.map((f) => (
          <li key={str(f.path) ?? ''}>
            <code>{str(f.path)}</code> {str(f.account) && <span className="muted">{str(f.account)}</span>}{' '}
            {f.present === false && <span className="muted">not available now</span>}{' '}
            {f.custom === true && (
              <Button variant="ghost" onClick={() => void removeFolder(str(f.path) ?? '')}>
                Remove
              </Button>
            )}
          </li>
        ))}
      </ul>
      {google.configured === true && (
        <div className="conn-help">
          {google.connected === true ? (
            <p>
              Connected{str(google.email) ? ` as ${str(google.email)}` : ''}{' '}
              {google.lastError === 'reauth_required' && <Button onClick={() => void startGoogle()}>Sign in again</Button>}
            </p>
          ) : signingIn ? (
            <p>
              Please finish on Google&apos;s page in your browser...{' '}
              <Button onClick={() => void callCommand('gdrive_google_cancel').catch(() => null).then(() => reload(false))}>Cancel</Button>
            </p>
          ) : (
            <p>
              Connect Google so Norva can also read your Docs, Sheets and Slides. <Button onClick={() => void startGoogle()}>Connect Google</Button>
            </p>
          )}
          {/* How the last sign-in ended, in words: the status carries only its code. */}
          {!signingIn && str(google.lastError) && <p className="muted">{googleErrorText(google.lastError)}</p>}
        </div>
      )}
      <p className="muted">
        {s.syncing === true
          ? `Reading your files now (${count(s.syncDone)} of ${total})...`
          : `Last checked: ${whenText(s.lastSyncAt)}. Norva checks ${manual ? 'the files you chose for changes' : 'for new and changed files'} every 20 minutes.`}
        {count(objOf(s.lastScan).tooLarge) > 0 && ` ${count(objOf(s.lastScan).tooLarge)} very large files were left out.`}
        {count(s.duplicateCount) > 0 && ` ${count(s.duplicateCount)} duplicate copies were read once.`}
      </p>
      <div className="conn-actions">
        <Button variant="primary" disabled={busy !== null} onClick={() => void readNow()}>
          {busy === 'read' ? 'Reading...' : 'Read now'}
        </Button>
        <Button onClick={() => void addFolder()}>Select folder manually</Button>
        <Button onClick={() => setAsking(true)}>Disconnect</Button>
      </div>
      <InfoLine text={info} />
      {picker}
      <Dialog
        open={asking}
        title="Disconnect Google Drive?"
        onClose={() => setAsking(false)}
        actions={
          <>
            <Button onClick={() => void disconnect(false)}>Keep memories</Button>
            <Button variant="danger" onClick={() => void disconnect(true)}>
              Delete memories
            </Button>
            <Button variant="ghost" onClick={() => setAsking(false)}>
              Cancel
            </Button>
          </>
        }
      >
        <p>Disconnect Google Drive? Your Drive files stay as they are. Norva made {memories} memories from them. Do you want to keep them?</p>
      </Dialog>
    </div>
  );
}

function ModeChoice({ mode, onChange, autoText }: { mode: Mode; onChange: (m: Mode) => void; autoText: string }) {
  return (
    <fieldset className="conn-relations">
      <legend className="sr-only">How Norva reads your Drive</legend>
      <label>
        <input type="radio" name="gdrive-mode" checked={mode === 'auto'} onChange={() => onChange('auto')} /> <strong>Auto:</strong> {autoText}
      </label>
      <label>
        <input type="radio" name="gdrive-mode" checked={mode === 'manual'} onChange={() => onChange('manual')} /> <strong>Manual:</strong> You choose the files. Norva
        reads only those.
      </label>
    </fieldset>
  );
}

function FilePicker({ limit, onClose, onPicked }: { limit: number; onClose: () => void; onPicked: (text: string) => void }) {
  const [query, setQuery] = useState('');
  const [applied, setApplied] = useState('');
  const [page, setPage] = useState(1);
  // The answer of the newest request, by the request it answers.
  const [answer, setAnswer] = useState<{ key: string; list: Obj | null }>({ key: '', list: null });
  const [attempt, setAttempt] = useState(0);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const first = useRef(true);
  const newest = useRef(0);

  useEffect(() => {
    const timer = setTimeout(() => {
      setApplied(query.trim());
      setPage(1);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  useEffect(() => {
    const mine = ++newest.current;
    const fresh = first.current;
    first.current = false;
    const key = `${applied}|${page}|${attempt}`;
    callCommand('gdrive_list_files', { query: applied || null, page, fresh }).then(
      (reply) => {
        if (mine === newest.current) setAnswer({ key, list: isObj(reply) && reply.ok !== false ? reply : null });
      },
      () => mine === newest.current && setAnswer({ key, list: null }),
    );
  }, [applied, page, attempt]);
  const loaded = answer.key === `${applied}|${page}|${attempt}`;
  const list = loaded ? answer.list : null;
  const failed = loaded && !answer.list;

  const toggle = (id: string, on: boolean) =>
    setChosen((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const confirm = async () => {
    setSaving(true);
    setError(null);
    try {
      const reply = objOf(await callCommand('gdrive_pick_files', { ids: [...chosen] }));
      if (reply.ok === false) setError('Your files could not be saved. Please try again.');
      else onPicked(pickedOutcome(reply, chosen.size));
    } catch {
      setError('Your files could not be saved. Please try again.');
    } finally {
      setSaving(false);
    }
  };

  const files = objects(list?.files);
  const pages = count(list?.pages) || 1;
  return (
    <Dialog
      open
      title="Choose files"
      onClose={onClose}
      actions={
        <Button variant="primary" disabled={saving || chosen.size === 0} onClick={() => void confirm()}>
          {saving ? 'Saving...' : 'Confirm'}
        </Button>
      }
    >
      <p className="muted">Norva reads only the files you choose.</p>
      <SearchField label="Search your Drive" value={query} onChange={setQuery} />
      {failed ? (
        <p>
          Norva could not load your files. Please try again. <Button onClick={() => setAttempt((n) => n + 1)}>Try again</Button>
        </p>
      ) : !list ? (
        <p className="muted">Loading your files...</p>
      ) : files.length === 0 ? (
        <p className="muted">{applied ? 'No files match your search.' : 'There are no new files to choose.'}</p>
      ) : (
        <ul className="conn-files">
          {files.map((f) => {
            const id = str(f.id) ?? '';
            return (
              <li key={id}>
                <Checkbox label={str(f.name) ?? id} checked={chosen.has(id)} onChange={(on) => toggle(id, on)} />
                <span className="muted">
                  {str(f.folder)} · {typeLabel(f)}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      {list && list.complete === false && <p className="muted">Some files may not be shown right now.</p>}
      {pages > 1 && (
        <div className="conn-actions">
          <Button disabled={page <= 1} onClick={() => setPage(page - 1)}>
            Prev
          </Button>
          <Button disabled={page >= pages} onClick={() => setPage(page + 1)}>
            Next
          </Button>
        </div>
      )}
      {chosen.size > limit && <p className="muted">You picked {chosen.size} files. This may use up your limits.</p>}
      {error && <p role="alert">{error}</p>}
    </Dialog>
  );
}
