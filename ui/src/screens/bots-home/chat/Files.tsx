import { useEffect, useRef, useState } from 'react';
import { baseName, fileAddress, kindOf, KIND_LABELS, resolveReferences, sizeText, type FileKind } from '../../../model/fileAddress';
import { durationText, findReferences, revealFile, thumbnail } from '../../../model/fileRefs';
import { platformWords } from '../../../lib/platform';
import { inShell } from '../../../shell/bridge';
import { Button, Icon } from '../../../ui';
import { showPreview } from '../viewer/open';
import { OUTPUT_KINDS, runOutputs } from './outputs';

// The files a message refers to, drawn under it: found in its text and
// attachments, plus what the bot wrote while answering. Worked out only once
// the message comes near the view.

export interface ChatFile {
  path: string;
  name: string;
  kind: FileKind;
  size: number | null;
  remote: boolean;
  own: boolean;
  byBot: boolean;
}

export interface FilesInput {
  text: string;
  attachments: string[];
  folder: string | null;
  /** The run whose changed files are this message's outputs. */
  run: string | null;
}

/** Whether an element is within `margin` px of the visible area; once true it stays true. */
export function useNear<T extends Element>(margin: number): [React.RefObject<T | null>, boolean] {
  const ref = useRef<T>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (near) return;
    const el = ref.current;
    if (!el) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: `${margin}px` });
    io.observe(el);
    return () => io.disconnect();
  }, [near, margin]);
  return [ref, near];
}

async function gather(input: FilesInput): Promise<ChatFile[]> {
  const own = new Set(input.attachments);
  const refs = [...new Set([...input.attachments, ...findReferences(input.text)])];
  const bases = input.folder ? [input.folder, `${input.folder.replace(/\/+$/, '')}/files`] : [];
  const found = refs.length > 0 ? await resolveReferences(refs, bases) : [];
  const files: ChatFile[] = found.map((f) => ({
    path: f.path, name: f.name, kind: f.kind, size: f.size ?? null, remote: f.remote === true, own: own.has(f.input), byBot: false,
  }));
  if (input.run) {
    const outs = await runOutputs(input.run);
    const listed = new Set(files.map((f) => f.path));
    for (const o of outs) {
      if (listed.has(o.path) || !OUTPUT_KINDS.has(kindOf(o.path))) continue;
      listed.add(o.path);
      files.push({ path: o.path, name: baseName(o.path), kind: kindOf(o.path), size: null, remote: false, own: false, byBot: true });
    }
  }
  return files;
}

const SHOWN = 8;

function aspectName(w: number, h: number): string {
  const r = w / h;
  const named: [string, number][] = [['16:9', 16 / 9], ['9:16', 9 / 16], ['1:1', 1], ['4:5', 4 / 5], ['4:3', 4 / 3], ['3:4', 3 / 4]];
  return named.find(([, x]) => Math.abs(r - x) <= 0.03)?.[0] ?? `${w}x${h}`;
}

function VideoFile({ file, open }: { file: ChatFile; open: () => void }) {
  const [info, setInfo] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  if (failed) return <p className="file-missing">{`Video not found: ${file.name}`}</p>;
  return (
    <figure className="file-video">
      <video
        src={`${file.remote ? file.path : fileAddress(file.path)}#t=0.1`}
        preload="metadata"
        controls
        onLoadedMetadata={(e) => {
          const v = e.currentTarget;
          setInfo([durationText(v.duration), v.videoWidth ? aspectName(v.videoWidth, v.videoHeight) : ''].filter(Boolean).join(' · '));
        }}
        onError={() => setFailed(true)}
      />
      <figcaption>
        <span>{file.name}</span>
        {info && <span className="muted">{info}</span>}
        {!file.remote && inShell() && (
          <Button variant="ghost" onClick={() => void revealFile(file.path).catch(() => {})}>
            {platformWords().reveal}
          </Button>
        )}
        <Button variant="ghost" icon="expand" onClick={open}>
          Expand
        </Button>
      </figcaption>
    </figure>
  );
}

function PageCard({ file, open }: { file: ChatFile; open: () => void }) {
  const [ref, near] = useNear<HTMLDivElement>(100);
  return (
    <div className="file-page" ref={ref}>
      {near && !file.remote && (
        <iframe title={`Preview of ${file.name}`} src={fileAddress(file.path)} sandbox="allow-scripts" referrerPolicy="no-referrer" loading="lazy" tabIndex={-1} />
      )}
      <button type="button" className="file-row" onClick={open}>
        <Icon name="globe" size={16} />
        <span className="file-name">{file.name}</span>
        <span className="muted">{KIND_LABELS.html}</span>
      </button>
    </div>
  );
}

function Thumb({ file }: { file: ChatFile }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void thumbnail(file.path, 360).then((p) => current && setSrc(p));
    return () => {
      current = false;
    };
  }, [file.path]);
  return src ? <img className="file-thumb" src={fileAddress(src)} alt="" /> : <Icon name="file" size={16} />;
}

function Row({ file, open }: { file: ChatFile; open: () => void }) {
  return (
    <button type="button" className="file-row" onClick={open} title={file.path}>
      {(file.kind === 'pdf' || file.kind === 'doc') && !file.remote ? <Thumb file={file} /> : <Icon name="file" size={16} />}
      <span className="file-kind">{KIND_LABELS[file.kind]}</span>
      <span className="file-name">{file.name}</span>
      {file.size !== null && <span className="muted">{sizeText(file.size)}</span>}
    </button>
  );
}

function ImageFile({ file, open, fallback }: { file: ChatFile; open: () => void; fallback: React.ReactNode }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <>{fallback}</>;
  return (
    <button type="button" className="file-image" onClick={open} aria-label={`Open ${file.name}`}>
      <img src={file.remote ? file.path : fileAddress(file.path)} alt={file.name} loading="lazy" onError={() => setFailed(true)} />
    </button>
  );
}

export function FileList({ files, botName }: { files: ChatFile[]; botName: string | null }) {
  const allByBot = files.every((f) => f.byBot) && !files.some((f) => f.own);
  const quiet = allByBot && !files.some((f) => ['image', 'video', 'audio', 'html'].includes(f.kind));
  const [open, setOpen] = useState(!quiet);
  const [all, setAll] = useState(false);
  if (files.length === 0) return null;
  const whose = botName ? `${botName}'s` : 'the';
  if (!open) {
    return (
      <button type="button" className="files-collapsed" onClick={() => setOpen(true)}>
        <Icon name="folder" size={16} />
        {files.length === 1 ? `Saved ${files[0]!.name}` : `${files.length} files saved in ${whose} folder`}
      </button>
    );
  }
  const openAt = (f: ChatFile) => () =>
    showPreview(
      files.map((x) => ({ path: x.path, name: x.name, kind: x.kind, remote: x.remote, ...(x.size !== null ? { size: x.size } : {}) })),
      files.indexOf(f),
    );
  const shown = all ? files : files.slice(0, SHOWN);
  const images = shown.filter((f) => f.kind === 'image');
  const pages = shown.filter((f) => f.kind === 'html');
  const rest = shown.filter((f) => f.kind !== 'image');
  const byBot = files.filter((f) => f.byBot).length;
  return (
    <div className="files">
      {images.length > 0 && (
        <div className={images.length === 1 ? 'files-one' : images.length <= 4 ? 'files-grid' : 'files-strip'}>
          {images.map((f) => (
            <ImageFile key={f.path} file={f} open={openAt(f)} fallback={<Row file={f} open={openAt(f)} />} />
          ))}
        </div>
      )}
      {rest.map((f) =>
        f.kind === 'video' ? (
          <VideoFile key={f.path} file={f} open={openAt(f)} />
        ) : f.kind === 'audio' ? (
          <div key={f.path} className="file-audio">
            <span>{f.name}</span>
            <audio src={f.remote ? f.path : fileAddress(f.path)} controls preload="metadata" />
          </div>
        ) : f.kind === 'html' && pages.indexOf(f) < 2 ? (
          <PageCard key={f.path} file={f} open={openAt(f)} />
        ) : (
          <Row key={f.path} file={f} open={openAt(f)} />
        ),
      )}
      {!all && files.length > SHOWN && (
        <Button variant="ghost" onClick={() => setAll(true)}>
          {`Show all ${files.length} files`}
        </Button>
      )}
      {byBot > 0 && (
        <p className="files-foot muted">
          {byBot === 1 ? `1 file saved in ${whose} folder while answering` : `${byBot} files saved in ${whose} folder while answering`}
          {quiet && (
            <Button variant="ghost" onClick={() => setOpen(false)}>
              Hide files
            </Button>
          )}
        </p>
      )}
    </div>
  );
}

/** The files of one message, worked out once it is within 300 px of the view. */
export function MessageFiles({ input, botName }: { input: FilesInput; botName: string | null }) {
  const [ref, near] = useNear<HTMLDivElement>(300);
  const [files, setFiles] = useState<ChatFile[] | null>(null);
  const key = JSON.stringify(input);
  useEffect(() => {
    if (!near) return;
    let current = true;
    gather(JSON.parse(key) as FilesInput).then(
      (f) => current && setFiles(f),
      () => current && setFiles([]),
    );
    return () => {
      current = false;
    };
  }, [near, key]);
  return <div ref={ref}>{files && files.length > 0 && <FileList key={key} files={files} botName={botName} />}</div>;
}
