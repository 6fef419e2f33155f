import { useState } from 'react';
import { api, errorText } from '../../api/call';
import {
  readApplyResult,
  readExportResult,
  readImportPreview,
  readUndoResult,
  type Artifact,
  type ImportPreview,
} from '../../api/replies/claude';
import { shellDialog, type FileFilter } from '../../shell/bridge';
import { Button, Checkbox, ErrorLine, Tabs } from '../../ui';
import { defaultFileDecision, FILE_STATUS, mcpNote, mcpServersOf, plural, scopeName, typeLabel, type Decision } from './logic';

// Moving the setup to another machine as a zip, and bringing one in. The zip
// paths come only from the shell's dialogs. An import shows every file and
// every MCP server before anything is written; a server is a command Claude
// will run, so it comes in only when the user ticks it.

const ZIP: FileFilter[] = [{ name: 'Zip archive', extensions: ['zip'] }];

const pathOf = (picked: unknown): string | null =>
  typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;

export function Transfer({ items, back }: { items: Artifact[]; back: () => void }) {
  const [tab, setTab] = useState<'export' | 'import'>('export');
  return (
    <div className="claude-transfer">
      <Button variant="ghost" icon="chevron-left" onClick={back}>
        Back to your setup
      </Button>
      <h2>Move your setup</h2>
      <p className="muted">Pack this setup into a zip to carry to another machine, or bring one in.</p>
      <Tabs
        label="Move your setup"
        tabs={[
          { id: 'export', label: 'Export' },
          { id: 'import', label: 'Import' },
        ]}
        value={tab}
        onChange={setTab}
      >
        {tab === 'export' ? <Export items={items} /> : <Import />}
      </Tabs>
      <p className="muted">Nothing leaves your machine.</p>
    </div>
  );
}

function Export({ items }: { items: Artifact[] }) {
  const files = items.filter((a) => a.type !== 'mcp-config');
  const servers = mcpServersOf(items);
  const [everything, setEverything] = useState(true);
  const [picked, setPicked] = useState<Record<string, boolean>>({});
  const [withMcp, setWithMcp] = useState(true);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<{ text: string; path: string | null } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const chosen = everything ? files : files.filter((a) => picked[a.id]);
  const n = chosen.length;

  const run = async () => {
    setError(null);
    setDone(null);
    const dest = pathOf(await shellDialog.save({ defaultPath: 'my-claude-setup.zip', filters: ZIP }).catch(() => null));
    if (!dest) return;
    setBusy(true);
    try {
      const selection = chosen.map(({ id, type, name, scope, path }) => ({ id, type, name, scope, path }));
      const r = readExportResult(await api.claudeExport(selection, withMcp && servers.length ? servers : null, dest));
      if (!r.ok) throw new Error(r.error || 'Could not write the zip.');
      setDone({
        text: `Saved a zip with ${plural(r.count, 'file')}${r.mcpCount > 0 ? ` and ${plural(r.mcpCount, 'MCP server')}` : ''}.`,
        path: r.zipPath ?? dest,
      });
    } catch (e) {
      setError(errorText(e) || 'Could not write the zip.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="claude-section">
      <h3>Export your setup</h3>
      <p className="muted">
        Everything you authored, hidden from this view or not, and no marketplace add-on files. Nothing leaves your machine. You move the zip
        yourself.
      </p>
      <Checkbox label={`Everything (${files.length})`} checked={everything} onChange={setEverything} />
      {!everything && (
        <ul className="claude-plain claude-choose">
          {files.map((a) => (
            <li key={a.id}>
              <Checkbox
                label={`${a.name} · ${typeLabel(a.type)} · ${scopeName(a.scope)}`}
                checked={!!picked[a.id]}
                onChange={(c) => setPicked({ ...picked, [a.id]: c })}
              />
            </li>
          ))}
        </ul>
      )}
      {servers.length > 0 && (
        <>
          <Checkbox label={`Include MCP servers (${servers.length})`} checked={withMcp} onChange={setWithMcp} />
          <p className="muted">{mcpNote(servers)}</p>
        </>
      )}
      <Button variant="primary" icon="download" disabled={busy || (n === 0 && !(withMcp && servers.length))} onClick={() => void run()}>
        {`Export ${plural(n, 'item')}…`}
      </Button>
      {done && (
        <p role="status">
          {done.text} <span className="claude-path">{done.path}</span>
        </p>
      )}
      <ErrorLine>{error}</ErrorLine>
    </section>
  );
}

const fileKey = (f: { ns: string; rel: string }) => `${f.ns}/${f.rel}`;

function Import() {
  const [reading, setReading] = useState(false);
  const [zip, setZip] = useState<string | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [files, setFiles] = useState<Record<string, Decision>>({});
  const [servers, setServers] = useState<Record<string, boolean>>({});
  const [applying, setApplying] = useState(false);
  const [result, setResult] = useState<{ text: string; backupDir: string | null } | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [restored, setRestored] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const choose = async () => {
    setError(null);
    const path = pathOf(await shellDialog.open({ filters: ZIP }).catch(() => null));
    if (!path) return;
    setReading(true);
    setResult(null);
    setRestored(null);
    try {
      const p = readImportPreview(await api.claudeImportPreview(path));
      if (!p.ok) throw new Error(p.error || 'Could not read that zip.');
      setZip(path);
      setPreview(p);
      setFiles(Object.fromEntries(p.files.map((f) => [fileKey(f), defaultFileDecision(f.status, f.runs)])));
      setServers({});
    } catch (e) {
      setPreview(null);
      setError(errorText(e) || 'Could not read that zip.');
    } finally {
      setReading(false);
    }
  };

  const apply = async () => {
    if (!zip || !preview) return;
    setApplying(true);
    setError(null);
    // Every server gets a decision of its own: only a ticked one is taken.
    const mcp = Object.fromEntries(
      preview.mcp.map((s) => [s.key, servers[s.key] ? 'take-theirs' : s.status === 'differs' ? 'keep-mine' : 'skip']),
    );
    try {
      const r = readApplyResult(await api.claudeImportApply(zip, { files, mcp }));
      if (!r.ok) throw new Error(r.error || 'Could not apply the import.');
      setResult({
        text:
          `Imported ${plural(r.placed, 'file')}, merged ${plural(r.mcpMerged, 'MCP server')}, skipped ${r.skipped}.` +
          (r.backedUp > 0 ? ` Backed up ${plural(r.backedUp, 'existing item')} (reversible).` : ''),
        backupDir: r.backupDir,
      });
      setPreview(null);
    } catch (e) {
      setError(errorText(e) || 'Could not apply the import.');
    } finally {
      setApplying(false);
    }
  };

  const restore = async (dir: string) => {
    setRestoring(true);
    setError(null);
    try {
      const r = readUndoResult(await api.claudeImportUndo(dir));
      if (!r.ok) throw new Error(r.error || 'Could not restore the backup.');
      setRestored(
        r.skipped.length === 0
          ? `Restored ${plural(r.restored, 'file')} from the backup. Everything this import overwrote is back the way it was.`
          : `Restored ${plural(r.restored, 'file')} from the backup. Left as they are: ${r.skipped.map((x) => `${x.target} (${x.reason})`).join('; ')}`,
      );
      setResult(null);
    } catch (e) {
      setError(errorText(e) || 'Could not restore the backup.');
    } finally {
      setRestoring(false);
    }
  };

  const s = preview?.summary;
  return (
    <section className="claude-section">
      <h3>Import a setup</h3>
      <p className="muted">
        Bring in a setup zip from another machine. You see exactly what will change before anything is written, and we back up anything we would
        overwrite.
      </p>
      <Button icon="upload" disabled={reading || applying} onClick={() => void choose()}>
        {reading ? 'Reading…' : 'Choose a zip…'}
      </Button>
      {preview && s && (
        <div className="claude-preview">
          <p>
            {s.missing} new, {s.differs} differ, {s.identical} already here · MCP: {s.mcpMissing} new, {s.mcpDiffers} differ
          </p>
          <ul className="claude-plain" aria-label="Files in the zip">
            {preview.files.map((f) => {
              const k = fileKey(f);
              const choice = f.status === 'missing' || f.status === 'differs';
              return (
                <li key={k} className="claude-row">
                  <span className="muted">{typeLabel(f.type)}</span>
                  <strong>{f.name}</strong>
                  <span className="chip">{f.status === 'unavailable' ? 'not placed' : (FILE_STATUS[f.status] ?? f.status)}</span>
                  <span className="claude-path">{f.target ?? `${f.ns}/${f.rel}`}</span>
                  {f.note && <span className="muted">{f.note}</span>}
                  {choice && f.runs && (
                    <Checkbox
                      label={`Take ${f.name}: Claude runs it`}
                      checked={files[k] === 'take-theirs'}
                      onChange={(c) => setFiles({ ...files, [k]: c ? 'take-theirs' : defaultFileDecision(f.status, true) })}
                    />
                  )}
                  {choice && !f.runs && (
                    <span role="radiogroup" aria-label={`${f.name}: which copy`} className="claude-row">
                      {(['take-theirs', 'keep-mine'] as const).map((d) => (
                        <label key={d}>
                          <input type="radio" name={k} checked={files[k] === d} onChange={() => setFiles({ ...files, [k]: d })} />{' '}
                          {d === 'take-theirs' ? 'theirs' : 'mine'}
                        </label>
                      ))}
                    </span>
                  )}
                </li>
              );
            })}
          </ul>
          {preview.mcp.length > 0 && (
            <>
              <h4>MCP servers</h4>
              <p className="muted">Each one is a program Claude will run. Tick only the ones you know.</p>
              <ul className="claude-plain" aria-label="MCP servers in the zip">
                {preview.mcp.map((m) => {
                  const offered = m.status === 'missing' || m.status === 'differs';
                  return (
                    <li key={m.key}>
                      {offered ? (
                        <Checkbox
                          label={`${m.name} · ${m.app === 'desktop' ? 'Claude Desktop' : 'Claude Code'}`}
                          checked={!!servers[m.key]}
                          onChange={(c) => setServers({ ...servers, [m.key]: c })}
                        />
                      ) : (
                        <strong>{m.name}</strong>
                      )}{' '}
                      <span className="chip">{FILE_STATUS[m.status] ?? m.status}</span>
                      <pre className="claude-pre">{m.command || 'No command or address given.'}</pre>
                    </li>
                  );
                })}
              </ul>
            </>
          )}
          <Button variant="primary" disabled={applying} onClick={() => void apply()}>
            {applying ? 'Applying…' : 'Apply import'}
          </Button>
        </div>
      )}
      {result && (
        <div role="status">
          <p>{result.text}</p>
          {result.backupDir && (
            <p className="claude-row">
              <span className="claude-path">backup: {result.backupDir}</span>
              <Button disabled={restoring} onClick={() => void restore(result.backupDir!)}>
                {restoring ? 'Restoring…' : 'Restore'}
              </Button>
            </p>
          )}
        </div>
      )}
      {restored && <p role="status">{restored}</p>}
      <ErrorLine>{error}</ErrorLine>
    </section>
  );
}
