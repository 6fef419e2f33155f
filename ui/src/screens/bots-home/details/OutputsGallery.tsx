import { useEffect, useState } from 'react';
import { botsCall } from '../../../api/bots';
import { readOutputs, type OutputFile, type OutputsList } from '../../../api/replies/botDetails';
import { fileAddress, KIND_LABELS, sizeText, type FileKind } from '../../../model/fileAddress';
import { Icon } from '../../../ui';
import { showPreview } from '../viewer/open';
import { filtered, footer, moreText, PAGE, shapeOf, shownFilters, type FilterId } from './gallery';

// What a bot made: the files of its folder as tiles, page cards and rows.
// Page cards load without scripts; only the file viewer runs a page's scripts.

export function OutputsGallery({ botId, botName }: { botId: string; botName: string }) {
  const [list, setList] = useState<OutputsList | null>(null);
  const [filter, setFilter] = useState<FilterId>('all');
  const [shown, setShown] = useState(PAGE);

  // Another bot is another gallery (keyed by the bot), so this asks once.
  useEffect(() => {
    let alive = true;
    botsCall('bots_outputs', { id: botId, limit: 600 }).then(
      (r) => alive && setList(readOutputs(r)),
      () => alive && setList({ files: [], counts: {}, total: 0 }),
    );
    return () => {
      alive = false;
    };
  }, [botId]);

  if (!list) return <p className="muted">Looking through {botName}'s folder…</p>;
  if (list.files.length === 0) return <p className="muted">Images, videos, pages and documents {botName} makes show up here.</p>;

  const files = filtered(list.files, filter);
  const page = files.slice(0, shown);
  const more = moreText(files.length, shown);
  const open = (f: OutputFile) => showPreview(files.map((x) => ({ path: x.path, name: x.name, kind: x.kind, ...(x.size !== null ? { size: x.size } : {}), ...(x.modified !== null ? { modified: x.modified } : {}) })), files.indexOf(f));

  return (
    <div className="outputs">
      <div className="outputs-filters" role="group" aria-label="Show">
        {shownFilters(list).map((f) => (
          <button
            key={f.id}
            type="button"
            className="chip"
            aria-pressed={filter === f.id}
            onClick={() => {
              setFilter(f.id);
              setShown(PAGE);
            }}
          >
            {f.label} <span className="muted">{f.count}</span>
          </button>
        ))}
      </div>
      <ul className="outputs-grid">
        {page.map((f) => (
          <li key={f.path} className={`outputs-${shapeOf(f.kind)}`}>
            <OutputItem file={f} open={() => open(f)} />
          </li>
        ))}
      </ul>
      {more && (
        <button type="button" className="btn ghost" onClick={() => setShown(shown + PAGE)}>
          {more}
        </button>
      )}
      <p className="muted outputs-foot">{footer(list)}</p>
    </div>
  );
}

function OutputItem({ file: f, open }: { file: OutputFile; open: () => void }) {
  const shape = shapeOf(f.kind);
  const src = fileAddress(f.path);
  if (shape === 'tile')
    return (
      <button type="button" className="outputs-open" title={f.name} aria-label={`Open ${f.name}`} onClick={open}>
        {f.kind === 'image' ? (
          <img src={src} alt="" loading="lazy" />
        ) : (
          <>
            <video src={`${src}#t=0.5`} muted preload="metadata" aria-hidden="true" tabIndex={-1} />
            <span className="outputs-play" aria-hidden="true">
              <Icon name="play" size={16} />
            </span>
          </>
        )}
      </button>
    );
  if (shape === 'card')
    return (
      <>
        {/* No scripts, no same origin: the card only shows how the page looks. */}
        <iframe src={src} sandbox="" loading="lazy" title={f.name} tabIndex={-1} aria-hidden="true" />
        <button type="button" className="outputs-open" onClick={open}>
          <span className="outputs-name">{f.name}</span>
        </button>
      </>
    );
  return (
    <button type="button" className="outputs-open" onClick={open}>
      <span className="muted">{KIND_LABELS[f.kind as FileKind] ?? 'File'}</span>
      <span className="outputs-name">{f.name}</span>
      <span className="muted">{f.size !== null ? sizeText(f.size) : ''}</span>
    </button>
  );
}
