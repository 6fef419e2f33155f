import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { botsCall } from '../../api/bots';
import { api, errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import { readFinderSearch, readPullStatus, type FinderResult, type FinderSearch, type PullStatus, type Quant } from '../../api/replies/models';
import { Button, Dialog, ErrorLine, SearchField } from '../../ui';
import { downloadsText, fitWord, machinePhrase, PULL_POLL_MS, pullBelongsTo, pullProgressText, pullRunning, SEARCH_WAIT_MS } from './finder';
import { links } from './links';
import './enginePanels.css';

// Finding an open model on Hugging Face, sized for this computer, and pulling
// it through Ollama. Each keystroke waits a moment before searching, and only
// the newest search answers.

export interface ModelFinderProps {
  /** The chat model in use, so a finished pull can say it is already used. */
  chatModel: string | null;
  onClose: () => void;
  /** A pull finished or a model was chosen: the host reads its status again. */
  onChanged: () => void;
}

export function ModelFinder({ chatModel, onClose, onChanged }: ModelFinderProps) {
  const [query, setQuery] = useState('');
  const [search, setSearch] = useState<FinderSearch | null>(null);
  const [searching, setSearching] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [opened, setOpened] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [pull, setPull] = useState<PullStatus | null>(null);
  const [usedNow, setUsedNow] = useState<string | null>(null);
  const newest = useRef(new Newest());
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const tickets = newest.current;
    const run = () => {
      const current = tickets.begin();
      setSearching(true);
      botsCall('bots_hf_search', { query }).then(
        (d) => {
          if (!current()) return;
          setSearch(readFinderSearch(d));
          setError(null);
          setSearching(false);
        },
        (e: unknown) => {
          if (!current()) return;
          setError(errorText(e));
          setSearching(false);
        },
      );
    };
    // The empty query (popular models) is asked at once.
    const t = window.setTimeout(run, query.trim() === '' ? 0 : SEARCH_WAIT_MS);
    return () => window.clearTimeout(t);
  }, [query]);

  const readPull = useCallback(
    () =>
      botsCall('bots_hf_pull_status', {}).then(
        (d) => setPull(readPullStatus(d)),
        () => {},
      ),
    [],
  );

  useEffect(() => {
    void readPull();
  }, [readPull]);

  const running = pullRunning(pull);
  useEffect(() => {
    if (!running) return;
    const t = window.setInterval(() => void readPull(), PULL_POLL_MS);
    return () => window.clearInterval(t);
  }, [running, readPull]);

  // Told once a pull finishes, whatever callback the host passes on each render (its own read
  // renders it again with a new one).
  const changed = useRef(onChanged);
  useLayoutEffect(() => {
    changed.current = onChanged;
  });
  const state = pull?.state ?? null;
  useEffect(() => {
    if (state === 'done') changed.current();
  }, [state]);

  const start = async (tag: string) => {
    try {
      setPull(readPullStatus(await botsCall('bots_hf_pull_start', { tag })));
    } catch (e) {
      setPull({ tag, state: 'error', completed: 0, total: 0, error: errorText(e), installed: null });
    }
  };

  const cancel = async () => {
    try {
      setPull(readPullStatus(await botsCall('bots_hf_pull_cancel', {})));
    } catch {
      void readPull();
    }
  };

  const chooseForChat = async (tag: string) => {
    try {
      await api.localModelsSet({ chatProvider: 'ollama', chatModel: tag });
      setUsedNow(tag);
      onChanged();
    } catch {
      // The row keeps offering it.
    }
  };

  const popular = query.trim() === '';
  const results = search?.results ?? [];

  return (
    <Dialog open title="Find a model" onClose={onClose} wide initialFocus={field}>
      <p className="muted">
        Open models from Hugging Face, sized for {machinePhrase(search?.machineLabel ?? null)}. They run on this computer, nothing leaves it.
      </p>
      <SearchField ref={field} label="Search, for example qwen, gemma or llama" value={query} onChange={setQuery} />
      {state === 'no_ollama' ? (
        <div className="finder-no-ollama">
          <p>
            Norva downloads models through Ollama, a free app that runs them on your computer.{' '}
            {pull?.installed ? 'Open Ollama, then try again.' : 'Install it, then try again.'}
          </p>
          <Button icon="external" onClick={() => void api.openExternal(links.ollamaDownload).catch(() => {})}>
            Get Ollama
          </Button>
        </div>
      ) : null}
      {error ? (
        <ErrorLine>{error}</ErrorLine>
      ) : !search ? (
        <p className="muted">Looking…</p>
      ) : (
        <>
          <h4 className="finder-heading">
            {popular ? 'Popular models that fit' : 'Results'}
            {searching ? ' · updating' : ''}
          </h4>
          {results.length === 0 && !popular && <p className="muted">Nothing found for "{search.query || query}". Try a shorter name.</p>}
          <ul className="finder-results">
            {results.map((r) => (
              <FinderRow
                key={r.id}
                result={r}
                open={opened === r.id}
                onToggle={() => setOpened(opened === r.id ? null : r.id)}
                chosenName={chosen[r.id] ?? r.best ?? r.quants[0]?.name ?? null}
                onChoose={(name) => setChosen({ ...chosen, [r.id]: name })}
                pull={pull}
                anyRunning={running}
                hideDownloads={state === 'no_ollama'}
                usedTag={usedNow ?? chatModel}
                onStart={(tag) => void start(tag)}
                onCancel={() => void cancel()}
                onUse={(tag) => void chooseForChat(tag)}
              />
            ))}
          </ul>
        </>
      )}
      <p className="muted finder-foot">Fit is a rough guide: the file plus room for the conversation, against 75% of your memory.</p>
    </Dialog>
  );
}

interface FinderRowProps {
  result: FinderResult;
  open: boolean;
  onToggle: () => void;
  chosenName: string | null;
  onChoose: (name: string) => void;
  pull: PullStatus | null;
  anyRunning: boolean;
  hideDownloads: boolean;
  usedTag: string | null;
  onStart: (tag: string) => void;
  onCancel: () => void;
  onUse: (tag: string) => void;
}

function FinderRow(p: FinderRowProps) {
  const r = p.result;
  const best = r.quants.find((q) => q.name === r.best) ?? null;
  const quant: Quant | null = r.quants.find((q) => q.name === p.chosenName) ?? null;
  const mine = p.pull && pullBelongsTo(p.pull, r.id) ? p.pull : null;
  const running = mine !== null && pullRunning(mine);
  const ready = quant !== null && (quant.local || (mine?.state === 'done' && mine.tag === quant.tag));
  const percent = mine && mine.total > 0 ? Math.min(100, Math.round((mine.completed / mine.total) * 100)) : 0;

  return (
    <li className="finder-row">
      <button type="button" className="finder-row-head" aria-expanded={p.open} onClick={p.onToggle}>
        <strong>{r.name}</strong>
        <span className="muted">
          {r.author} · {downloadsText(r.downloads)} downloads
        </span>
        {best && (
          <span className="muted">
            Best fit: {best.name}, {best.sizeLabel}, {fitWord(best.fit)}
          </span>
        )}
      </button>
      {p.open && (
        <div className="finder-row-body">
          <fieldset className="engine-choices">
            <legend className="sr-only">Sizes of {r.name}</legend>
            {r.quants.map((q) => (
              <label key={q.tag} className="engine-choice">
                <input type="radio" name={`size-${r.id}`} checked={quant?.tag === q.tag} onChange={() => p.onChoose(q.name)} />
                <span>
                  <strong>{q.name}</strong> {q.sizeLabel} <span className="muted">{q.local ? 'On this computer' : q.fitLine}</span>
                </span>
              </label>
            ))}
          </fieldset>
          {running && mine ? (
            <div className="finder-pull">
              <progress className="finder-bar" aria-label={`Downloading ${r.name}`} max={100} value={percent} />
              <span className="muted">{pullProgressText(mine)}</span>
              <Button onClick={p.onCancel}>Cancel</Button>
            </div>
          ) : ready && quant ? (
            <div className="finder-pull">
              <span>Ready on this computer.</span>
              {p.usedTag === quant.tag ? <span className="muted">Used for chat.</span> : <Button onClick={() => p.onUse(quant.tag)}>Use it for chat</Button>}
            </div>
          ) : quant && !p.hideDownloads ? (
            <div className="finder-pull">
              <Button variant="primary" icon="download" disabled={p.anyRunning} onClick={() => p.onStart(quant.tag)}>
                Download {quant.name} · {quant.sizeLabel}
              </Button>
              {mine?.state === 'error' && <ErrorLine>{mine.error || 'Download failed.'}</ErrorLine>}
              {mine?.state === 'cancelled' && <span className="muted">Cancelled.</span>}
            </div>
          ) : null}
        </div>
      )}
    </li>
  );
}
