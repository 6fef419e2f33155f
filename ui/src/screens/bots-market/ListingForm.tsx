import { useEffect, useRef, useState, type DragEvent } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api, failureOf } from '../../api/call';
import { readBotsList } from '../../api/replies/bots';
import { DEFAULT_TERMS, readMarketId, readTerms, type Terms } from '../../api/replies/market';
import { config } from '../../config';
import { isObj, objects, str } from '../../lib/json';
import { inShell, shellDialog } from '../../shell/bridge';
import { Button, Checkbox, ErrorLine, Icon, IconButton, TextField, cx, useToast } from '../../ui';
import { money, plural } from './catalog';
import {
  basicsItems,
  buyersCard,
  dataUrlBytes,
  emptyDraft,
  EXTRA_FILE_ACCEPT,
  extraFilePath,
  iconAdvice,
  IMAGE_TYPES,
  LIMITS,
  moveSample,
  parsePrice,
  pictureRefusal,
  priceField,
  priceHint,
  PRICE_PRESETS,
  removeSample,
  reviewLines,
  SAMPLE_ACCEPT,
  sampleFileName,
  savePayload,
  sizeMb,
  STEPS,
  stepValid,
  takeSamples,
  thumbnailAdvice,
  videoLinkValid,
  type Draft,
  type SampleFile,
  type Step,
} from './listing';
import { listingSkill } from './skill';

// The six-step form that lists one of the user's bots for sale: it checks
// each step as it is filled, saves drafts, and submits for review.

let termsOnce: Promise<Terms> | null = null;
/** The listing rules, asked once when the form first opens. */
function loadTerms(): Promise<Terms> {
  termsOnce ??= botsCall('bots_market_terms').then(readTerms, () => DEFAULT_TERMS);
  return termsOnce;
}

const readAsDataUrl = (f: Blob) =>
  new Promise<string>((ok, fail) => {
    const r = new FileReader();
    r.onload = () => ok(typeof r.result === 'string' ? r.result : '');
    r.onerror = () => fail(r.error);
    r.readAsDataURL(f);
  });

const readAsText = (f: Blob) =>
  new Promise<string>((ok, fail) => {
    const r = new FileReader();
    r.onload = () => ok(typeof r.result === 'string' ? r.result : '');
    r.onerror = () => fail(r.error);
    r.readAsText(f);
  });

function imageSize(src: string): Promise<{ w: number; h: number } | null> {
  return new Promise((ok) => {
    const img = new Image();
    img.onload = () => ok({ w: img.naturalWidth, h: img.naturalHeight });
    img.onerror = () => ok(null);
    img.src = src;
  });
}

/** A frame of the video at min(1 s, half its length), at most 1280 px wide, as WebP; none after 8 s. */
function videoPoster(src: string): Promise<string | null> {
  return new Promise((ok) => {
    const v = document.createElement('video');
    let done = false;
    const finish = (value: string | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      v.removeAttribute('src');
      ok(value);
    };
    const timer = setTimeout(() => finish(null), 8000);
    v.muted = true;
    v.preload = 'auto';
    v.onloadedmetadata = () => {
      v.currentTime = Math.min(1, (v.duration || 0) / 2);
    };
    v.onseeked = () => {
      try {
        const w = Math.min(1280, v.videoWidth);
        const h = v.videoWidth ? Math.round((v.videoHeight * w) / v.videoWidth) : 0;
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        canvas.getContext('2d')?.drawImage(v, 0, 0, w, h);
        finish(w > 0 ? canvas.toDataURL('image/webp', 0.82) : null);
      } catch {
        finish(null);
      }
    };
    v.onerror = () => finish(null);
    v.src = src;
  });
}

interface Picture {
  data: string;
  advice: string | null;
}

function PicturePicker({ kind, value, set }: { kind: 'Thumbnail' | 'Icon'; value: Picture | null; set: (p: Picture | null) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [error, setError] = useState<string | null>(null);
  const take = async (f: File | undefined) => {
    if (!f) return;
    const refusal = pictureRefusal(kind, f);
    setError(refusal);
    if (refusal) return;
    const data = await readAsDataUrl(f);
    const size = await imageSize(data);
    set({ data, advice: size ? (kind === 'Icon' ? iconAdvice(size.w, size.h) : thumbnailAdvice(size.w)) : null });
  };
  return (
    <div
      className={cx('form-picture', kind === 'Icon' && 'form-picture-icon')}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e: DragEvent) => {
        e.preventDefault();
        void take(e.dataTransfer.files[0]);
      }}
    >
      <strong>{kind}</strong>
      <p className="muted">
        {kind === 'Icon'
          ? 'Square, 256 x 256 or larger, under 1 MB. Sits next to the name.'
          : 'The main graphic on the card and the top of your page. 1200 x 750 or 16:9, under 4 MB.'}
      </p>
      {value ? (
        <>
          <img src={value.data} alt={`${kind} chosen`} />
          {value.advice && <p className="form-advice">{value.advice}</p>}
          <span className="form-row">
            <Button onClick={() => input.current?.click()}>Replace</Button>
            <Button variant="ghost" onClick={() => set(null)}>
              Remove
            </Button>
          </span>
        </>
      ) : (
        <Button icon="upload" onClick={() => input.current?.click()}>
          {`Choose ${kind.toLowerCase()}`}
        </Button>
      )}
      <input
        ref={input}
        type="file"
        hidden
        accept={IMAGE_TYPES.join(',')}
        aria-label={`${kind} file`}
        onChange={(e) => {
          void take(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

interface Saved {
  draft: Draft;
  samples: SampleFile[];
  cover: number;
  thumbnail: string | null;
  icon: string | null;
}

/** A saved listing back into the form; its samples become files named "sample-<n>.<ext>". */
function readSaved(r: unknown, editId: string): Saved | null {
  if (!isObj(r)) return null;
  const s = (k: string) => str(r[k]) ?? '';
  const needs = isObj(r.needs) ? r.needs : {};
  const lines = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  const files = objects(r.files);
  const cents = typeof r.priceCents === 'number' ? r.priceCents : DEFAULT_TERMS.defaultCents;
  return {
    draft: {
      ...emptyDraft(DEFAULT_TERMS),
      id: s('id') || editId,
      name: s('name'),
      tagline: s('tagline'),
      description: s('description'),
      category: s('category'),
      publisherName: s('publisherName'),
      publisherWebsite: s('publisherWebsite'),
      publisherLinkedin: s('publisherLinkedin'),
      instructions: str(files.find((f) => f.path === 'instructions.md')?.content) ?? '',
      capabilities: lines(r.capabilities),
      demo: objects(r.demo).map((t) => ({ role: t.role === 'bot' ? 'bot' : 'user', text: str(t.text) ?? '' })),
      needsAi: str(needs.ai) ?? '',
      needsConnectors: lines(needs.connectors).join('\n'),
      needsSetup: lines(needs.setup).join('\n'),
      priceCents: cents,
      tools: objects(r.tools).map((t) => ({ name: str(t.name) ?? '', required: t.required !== false, note: str(t.note) ?? '' })),
      extraFiles: files
        .filter((f) => f.path !== 'instructions.md' && f.path !== 'bot.json' && str(f.path))
        .map((f) => ({ path: str(f.path)!, content: str(f.content) ?? '' })),
      videoUrl: s('videoUrl'),
      whatsNew: s('whatsNew'),
      liveVersion: str(r.liveVersion),
    },
    samples: objects(r.samples)
      .filter((x) => str(x.data))
      .map((x, i) => {
        const data = str(x.data)!;
        const { name, type } = sampleFileName(i + 1, data);
        return { name, type, size: dataUrlBytes(data), data, caption: str(x.caption) ?? '', poster: str(x.poster) };
      }),
    cover: typeof r.cover === 'number' ? r.cover : 0,
    thumbnail: str(r.thumbnail) || null,
    icon: str(r.icon) || null,
  };
}

export function ListingForm({ editId, back }: { editId: string | null; back: (to: 'browse' | 'mine') => void }) {
  const toast = useToast();
  const [terms, setTerms] = useState<Terms>(DEFAULT_TERMS);
  const [draft, setDraft] = useState<Draft>(() => emptyDraft(DEFAULT_TERMS));
  const [samples, setSamples] = useState<SampleFile[]>([]);
  const [cover, setCover] = useState(0);
  const [thumb, setThumb] = useState<Picture | null>(null);
  const [icon, setIcon] = useState<Picture | null>(null);
  const [changed, setChanged] = useState({ samples: false, thumbnail: false, icon: false });
  const [priceText, setPriceText] = useState('29');
  const [step, setStep] = useState<Step>('Basics');
  const [top, setTop] = useState<string | null>(null);
  const [loading, setLoading] = useState(editId !== null);
  const [saving, setSaving] = useState<'draft' | 'submit' | null>(null);
  const [saved, setSaved] = useState(false);
  const [ticked, setTicked] = useState(false);
  const [sampleError, setSampleError] = useState<string | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [capability, setCapability] = useState('');
  const [bots, setBots] = useState<{ id: string; name: string; role: string; instructions: string }[]>([]);
  const [drag, setDrag] = useState<number | null>(null);
  const samplesInput = useRef<HTMLInputElement>(null);
  const extraInput = useRef<HTMLInputElement>(null);
  const formTop = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    void loadTerms().then((t) => {
      if (!alive) return;
      setTerms(t);
      if (editId === null) {
        setDraft((d) => ({ ...d, priceCents: t.defaultCents }));
        setPriceText(priceField(t.defaultCents));
      }
    });
    botsCall('bots_list').then(
      (r) => {
        if (!alive) return;
        setBots(readBotsList(r).bots.filter((b) => !b.archived).map(({ id, name, role, instructions }) => ({ id, name, role, instructions })));
      },
      () => {},
    );
    if (editId !== null) {
      botsCall('bots_market_listing', { id: editId }).then(
        (r) => {
          const saved = alive ? readSaved(r, editId) : null;
          if (!saved) return;
          setDraft(saved.draft);
          setPriceText(priceField(saved.draft.priceCents));
          setSamples(saved.samples);
          setCover(saved.cover);
          if (saved.thumbnail) setThumb({ data: saved.thumbnail, advice: null });
          if (saved.icon) setIcon({ data: saved.icon, advice: null });
        },
        (e: unknown) => alive && setTop(routeErrorText(e) || 'Something went wrong.'),
      ).finally(() => alive && setLoading(false));
    }
    return () => {
      alive = false;
    };
  }, [editId]);

  const set = (patch: Partial<Draft>) => {
    setDraft((d) => ({ ...d, ...patch }));
    setSaved(false);
  };
  const price = parsePrice(priceText);
  const domains = config.videoDomains;
  const form = { draft, samples, terms, domains, price };
  const valid = (s: Step) => stepValid(s, form);
  const go = (s: Step) => {
    setStep(s);
    formTop.current?.scrollIntoView?.({ block: 'start' });
  };

  // ---- samples ----------------------------------------------------------------

  const addSamples = async (files: File[]) => {
    const { taken, error } = takeSamples(samples, files);
    setSampleError(error);
    const added: SampleFile[] = [];
    for (const f of taken) {
      const data = await readAsDataUrl(f);
      const poster = f.type.startsWith('video/') ? await videoPoster(data) : null;
      added.push({ name: f.name, type: f.type, size: f.size, data, caption: '', poster });
    }
    if (added.length === 0) return;
    setSamples((now) => [...now, ...added].slice(0, LIMITS.maxSamples));
    setChanged((c) => ({ ...c, samples: true }));
    setSaved(false);
  };
  const changeSamples = (list: SampleFile[], nextCover: number) => {
    setSamples(list);
    setCover(nextCover);
    setChanged((c) => ({ ...c, samples: true }));
    setSaved(false);
  };
  const move = (from: number, to: number) => {
    const r = moveSample(samples, cover, from, to);
    changeSamples(r.list, r.cover);
  };
  const used = samples.reduce((s, f) => s + f.size, 0);

  const addExtra = async (files: File[]) => {
    setFileError(null);
    let extra = draft.extraFiles;
    for (const f of files) {
      const r = extraFilePath(f);
      if ('error' in r) {
        setFileError((e) => e ?? r.error);
        continue;
      }
      const content = await readAsText(f);
      extra = [...extra.filter((x) => x.path !== r.path), { path: r.path, content }];
    }
    set({ extraFiles: extra });
  };

  const addCapability = () => {
    const c = capability.trim();
    if (c.length < 3 || draft.capabilities.length >= LIMITS.maxCapabilities || draft.capabilities.includes(c)) return;
    set({ capabilities: [...draft.capabilities, c] });
    setCapability('');
  };

  // ---- save ---------------------------------------------------------------------

  const save = async (submit: boolean) => {
    if (saving) return;
    if (draft.id === null && draft.name.trim().length < 2) {
      setTop('Give the bot a name first.');
      go('Basics');
      return;
    }
    // The caps hold however the samples came in (picked here or loaded back).
    if (samples.length > LIMITS.maxSamples || used >= LIMITS.totalBytes) {
      setTop(`Samples must add up to under ${sizeMb(LIMITS.totalBytes)}, ${LIMITS.maxSamples} at most.`);
      go('Samples');
      return;
    }
    setTop(null);
    setSaving(submit ? 'submit' : 'draft');
    try {
      const payload = savePayload({
        draft,
        price: price !== null && (price === 0 || (price >= terms.minCents && price <= terms.maxCents)) ? price : draft.priceCents,
        samples,
        cover,
        samplesChanged: changed.samples,
        thumbnail: thumb?.data ?? null,
        icon: icon?.data ?? null,
        thumbnailChanged: changed.thumbnail,
        iconChanged: changed.icon,
        domains,
        submit,
      });
      const id = readMarketId(await botsCall('bots_market_save', payload));
      if (id) setDraft((d) => ({ ...d, id }));
      setChanged({ samples: false, thumbnail: false, icon: false });
      setSaved(true);
      toast.show({ text: submit ? 'Sent for review' : 'Draft saved', tone: 'success' });
      if (submit) back('mine');
    } catch (e) {
      setTop(routeErrorText(e) || 'Something went wrong.');
    } finally {
      setSaving(null);
    }
  };

  // ---- the listing skill -----------------------------------------------------------

  const copySkill = () => {
    const done = (ok: boolean) =>
      toast.show(ok ? { text: 'Prompt copied. Paste it into Claude.' } : { text: 'Could not copy. Download the skill instead.', tone: 'error' });
    if (!navigator.clipboard) return done(false);
    navigator.clipboard.writeText(listingSkill()).then(
      () => done(true),
      () => done(false),
    );
  };
  const downloadSkill = async () => {
    const text = listingSkill();
    if (!inShell()) {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([text], { type: 'text/markdown' }));
      a.download = 'SKILL.md';
      a.click();
      URL.revokeObjectURL(a.href);
      return;
    }
    try {
      const path = await shellDialog.save({ defaultPath: 'SKILL.md', filters: [{ name: 'Markdown', extensions: ['md'] }] });
      if (typeof path !== 'string' || !path) return;
      // Written only where the save dialog just said.
      const r = await api.writeFile(path, text);
      if (failureOf(r)) throw new Error('not written');
      toast.show({ text: 'Saved SKILL.md', tone: 'success' });
    } catch {
      api.openExternal(config.marketSkill).catch(() => toast.show({ text: 'Could not save the skill.', tone: 'error' }));
    }
  };

  // ---- panels -------------------------------------------------------------------------

  const at = STEPS.indexOf(step);
  const nav = (
    <div className="form-nav">
      {at > 0 && <Button onClick={() => go(STEPS[at - 1]!)}>Back</Button>}
      {at < STEPS.length - 1 ? (
        <Button variant="primary" onClick={() => go(STEPS[at + 1]!)}>
          {`Next: ${STEPS[at + 1]!.toLowerCase()}`}
        </Button>
      ) : (
        <Button variant="primary" disabled={!valid('Review and submit') || !ticked || saving !== null} onClick={() => void save(true)}>
          {saving === 'submit' ? 'Uploading...' : 'Submit for review'}
        </Button>
      )}
    </div>
  );

  const done = basicsItems(draft).filter(Boolean).length;
  const turns = draft.demo.filter((t) => t.text.trim()).length;
  const card = buyersCard(draft, price, { thumbnail: thumb?.data ?? null, coverSample: samples[cover] ?? null });

  let panel;
  switch (step) {
    case 'Basics':
      panel = (
        <>
          <h2>The basics</h2>
          <p className="muted">{`${done} of 6 done`}</p>
          {bots.length > 0 && (
            <label className="form-field">
              <span>Start from one of your bots</span>
              <select
                value=""
                onChange={(e) => {
                  const b = bots.find((x) => x.id === e.target.value);
                  if (!b) return;
                  set({
                    name: draft.name.trim() ? draft.name : b.name,
                    instructions: draft.instructions.trim() ? draft.instructions : b.instructions,
                    tagline: draft.tagline.trim() ? draft.tagline : b.role,
                  });
                }}
              >
                <option value="">Choose a bot</option>
                {bots.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          <TextField label="Name" value={draft.name} maxLength={60} onChange={(name) => set({ name })} />
          <TextField label="Tagline" value={draft.tagline} maxLength={120} hint="One line. Lead with the result, not the features." onChange={(tagline) => set({ tagline })} />
          <label className="form-field">
            <span>Description</span>
            <textarea rows={5} maxLength={4000} value={draft.description} onChange={(e) => set({ description: e.target.value })} />
          </label>
          <TextField label="Your name or company" value={draft.publisherName} onChange={(publisherName) => set({ publisherName })} />
          <div className="form-row">
            <TextField label="Website" type="url" value={draft.publisherWebsite} onChange={(publisherWebsite) => set({ publisherWebsite })} />
            <TextField label="Or LinkedIn page" type="url" value={draft.publisherLinkedin} onChange={(publisherLinkedin) => set({ publisherLinkedin })} />
          </div>
          <label className="form-field">
            <span>instructions.md</span>
            <textarea rows={8} className="form-mono" value={draft.instructions} onChange={(e) => set({ instructions: e.target.value })} aria-describedby="instructions-hint" />
            <span id="instructions-hint" className="muted">
              What the bot does and how. Buyers get this file. Never put passwords or keys in it.
            </span>
          </label>
        </>
      );
      break;
    case 'Samples': {
      const videoOk = videoLinkValid(draft.videoUrl, domains);
      const need = terms.minSamples;
      panel = (
        <>
          <h2>Samples</h2>
          <p className="muted">{`${Math.min(samples.length, need)} of ${need} needed`}</p>
          <div className="form-pictures">
            <PicturePicker
              kind="Thumbnail"
              value={thumb}
              set={(p) => {
                setThumb(p);
                setChanged((c) => ({ ...c, thumbnail: true }));
              }}
            />
            <PicturePicker
              kind="Icon"
              value={icon}
              set={(p) => {
                setIcon(p);
                setChanged((c) => ({ ...c, icon: true }));
              }}
            />
          </div>
          <TextField
            label="Demo video link"
            value={draft.videoUrl}
            onChange={(videoUrl) => set({ videoUrl })}
            hint="A YouTube, Loom, Vimeo or Wistia link. A screen recording of one real task works best."
            error={videoOk ? null : 'Use a YouTube, Loom, Vimeo or Wistia link.'}
          />
          <div
            className="form-drop"
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              if (drag === null) void addSamples([...e.dataTransfer.files]);
            }}
          >
            <Icon name="upload" size={24} />
            <strong>Drop images and videos of what your bot made</strong>
            <span className="muted">PNG, JPEG, WebP, GIF, AVIF, MP4, WebM or QuickTime. Images up to 4 MB, videos up to 12 MB.</span>
            <Button onClick={() => samplesInput.current?.click()}>Choose files</Button>
            <input
              ref={samplesInput}
              type="file"
              multiple
              hidden
              accept={SAMPLE_ACCEPT}
              aria-label="Sample files"
              data-testid="samples-input"
              onChange={(e) => {
                void addSamples([...(e.target.files ?? [])]);
                e.target.value = '';
              }}
            />
          </div>
          <ErrorLine>{sampleError}</ErrorLine>
          <p className="form-meter">
            <span>{samples.length < need ? `${samples.length} of ${need} needed. Add ${need - samples.length} more.` : `${samples.length} samples. Ready.`}</span>
            <span className="muted">{`${sizeMb(used)} of ${sizeMb(LIMITS.totalBytes)}`}</span>
          </p>
          {samples.some((s) => s.caption.trim().length < 2) && <p className="form-advice">Give every sample a short caption.</p>}
          <ol className="form-samples" aria-label="Samples">
            {samples.map((s, i) => (
              <li
                key={`${s.name}-${i}`}
                className={cx('form-sample', i === cover && 'form-sample-cover')}
                draggable
                onDragStart={() => setDrag(i)}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (drag !== null) move(drag, i);
                  setDrag(null);
                }}
                onDragEnd={() => setDrag(null)}
              >
                <div className="form-sample-pic">
                  {s.type.startsWith('video/') ? <video src={s.data} muted aria-label={s.name} /> : <img src={s.data} alt={s.name} />}
                  {i === cover && <span className="chip form-cover-badge">Cover</span>}
                </div>
                <TextField
                  label={`Caption for ${s.name}`}
                  value={s.caption}
                  maxLength={LIMITS.caption}
                  placeholder="What is this? e.g. Slide 1 of a carousel for a coffee brand"
                  onChange={(caption) => {
                    setSamples((list) => list.map((x, n) => (n === i ? { ...x, caption } : x)));
                    setChanged((c) => ({ ...c, samples: true }));
                  }}
                />
                <span className="form-row">
                  <Button variant="ghost" disabled={i === cover} onClick={() => changeSamples(samples, i)}>
                    {i === cover ? 'Cover image' : 'Make cover'}
                  </Button>
                  <IconButton icon="collapse" label={`Move ${s.name} earlier`} disabled={i === 0} onClick={() => move(i, i - 1)} />
                  <IconButton icon="expand" label={`Move ${s.name} later`} disabled={i === samples.length - 1} onClick={() => move(i, i + 1)} />
                  <IconButton
                    icon="trash"
                    label={`Remove sample ${s.name}`}
                    onClick={() => {
                      const r = removeSample(samples, cover, i);
                      changeSamples(r.list, r.cover);
                    }}
                  />
                </span>
              </li>
            ))}
          </ol>
          <ul className="form-tips">
            <li>
              <strong>Show the result, not the prompt.</strong> Buyers want to see what lands in their hands.
            </li>
            <li>
              <strong>The cover sells it.</strong> Put your most striking output first.
            </li>
            <li>
              <strong>Mix formats.</strong> A carousel, a document and a short clip say more than three of one kind.
            </li>
            <li>
              <strong>Real outputs only.</strong> Every sample must come from this bot.
            </li>
          </ul>
        </>
      );
      break;
    }
    case 'Demo conversation':
      panel = (
        <>
          <h2>Demo conversation</h2>
          <p className="muted">{`${plural(turns, 'turn')} · Show a buyer asking and the bot answering. ${terms.minDemoTurns} turns or more.`}</p>
          <ol className="form-turns">
            {draft.demo.map((t, i) => (
              <li key={i} className="form-turn">
                <div className="form-switch" role="group" aria-label={`Turn ${i + 1} speaker`}>
                  {(['user', 'bot'] as const).map((r) => (
                    <button
                      key={r}
                      type="button"
                      aria-pressed={t.role === r}
                      className={cx('chip', t.role === r && 'form-on')}
                      onClick={() => set({ demo: draft.demo.map((x, n) => (n === i ? { ...x, role: r } : x)) })}
                    >
                      {r === 'user' ? 'You' : 'Bot'}
                    </button>
                  ))}
                </div>
                <label className="form-field form-grow">
                  <span className="sr-only">{`Turn ${i + 1}`}</span>
                  <textarea rows={2} value={t.text} onChange={(e) => set({ demo: draft.demo.map((x, n) => (n === i ? { ...x, text: e.target.value } : x)) })} />
                </label>
                <IconButton icon="trash" label={`Remove turn ${i + 1}`} onClick={() => set({ demo: draft.demo.filter((_, n) => n !== i) })} />
              </li>
            ))}
          </ol>
          {draft.demo.length < LIMITS.maxTurns && (
            <Button icon="add" onClick={() => set({ demo: [...draft.demo, { role: draft.demo.at(-1)?.role === 'user' ? 'bot' : 'user', text: '' }] })}>
              Add a turn
            </Button>
          )}
        </>
      );
      break;
    case 'What it does':
      panel = (
        <>
          <h2>What it does</h2>
          <p className="muted">{`${draft.capabilities.length} capabilities${draft.category ? '' : ', no category'}`}</p>
          <ul className="form-chips" aria-label="Capabilities">
            {draft.capabilities.map((c) => (
              <li key={c} className="chip">
                {c}
                <IconButton icon="close" label={`Remove ${c}`} onClick={() => set({ capabilities: draft.capabilities.filter((x) => x !== c) })} />
              </li>
            ))}
          </ul>
          <TextField
            label="Add a capability and press Enter"
            value={capability}
            maxLength={120}
            onChange={setCapability}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                addCapability();
              }
            }}
          />
          <label className="form-field">
            <span>Category</span>
            <select value={draft.category} onChange={(e) => set({ category: e.target.value })}>
              <option value="">Pick a category</option>
              {terms.categories.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          <fieldset className="form-set">
            <legend>Tools it needs</legend>
            <p className="muted">Buyers see these on your listing before they pay. Add at least one, and be exact.</p>
            {draft.tools.map((t, i) => (
              <div key={i} className="form-row form-tool">
                <TextField label={`Tool ${i + 1}`} value={t.name} maxLength={60} placeholder="ElevenLabs" onChange={(name) => set({ tools: draft.tools.map((x, n) => (n === i ? { ...x, name } : x)) })} />
                <TextField label={`Purpose of tool ${i + 1}`} value={t.note} maxLength={140} placeholder="What it's for, optional" onChange={(note) => set({ tools: draft.tools.map((x, n) => (n === i ? { ...x, note } : x)) })} />
                <Checkbox label="Optional" checked={!t.required} onChange={(on) => set({ tools: draft.tools.map((x, n) => (n === i ? { ...x, required: !on } : x)) })} />
                <IconButton icon="trash" label={`Remove tool ${i + 1}`} onClick={() => set({ tools: draft.tools.filter((_, n) => n !== i) })} />
              </div>
            ))}
            {draft.tools.length < LIMITS.maxTools && (
              <Button icon="add" onClick={() => set({ tools: [...draft.tools, { name: '', required: true, note: '' }] })}>
                Add a tool
              </Button>
            )}
          </fieldset>
          <fieldset className="form-set">
            <legend>Extra files, optional</legend>
            <p className="muted">Templates, examples or scripts buyers get with the bot. Never add API keys: uploads with a key are refused.</p>
            <ul className="form-files">
              {draft.extraFiles.map((f) => (
                <li key={f.path}>
                  <code>{f.path}</code>
                  <IconButton icon="trash" label={`Remove ${f.path}`} onClick={() => set({ extraFiles: draft.extraFiles.filter((x) => x.path !== f.path) })} />
                </li>
              ))}
            </ul>
            <Button icon="file" onClick={() => extraInput.current?.click()}>
              Add files
            </Button>
            <input
              ref={extraInput}
              type="file"
              multiple
              hidden
              accept={EXTRA_FILE_ACCEPT}
              aria-label="Extra files"
              onChange={(e) => {
                void addExtra([...(e.target.files ?? [])]);
                e.target.value = '';
              }}
            />
            <ErrorLine>{fileError}</ErrorLine>
          </fieldset>
          <TextField label="AI it runs on" value={draft.needsAi} placeholder="Claude, through Claude Code" onChange={(needsAi) => set({ needsAi })} />
          <label className="form-field">
            <span>Accounts to connect after install, one per line</span>
            <textarea rows={3} value={draft.needsConnectors} onChange={(e) => set({ needsConnectors: e.target.value })} />
          </label>
          <label className="form-field">
            <span>Setup questions it asks, one per line</span>
            <textarea rows={3} value={draft.needsSetup} onChange={(e) => set({ needsSetup: e.target.value })} />
          </label>
        </>
      );
      break;
    case 'Price': {
      const ok = valid('Price');
      panel = (
        <>
          <h2>Price</h2>
          <p className="muted">{`One price, paid once. Free, or ${money(terms.minCents)} to ${money(terms.maxCents)}.`}</p>
          <div className="form-price">
            <span aria-hidden="true">$</span>
            <TextField
              label="Price in dollars"
              inputMode="decimal"
              value={priceText}
              onChange={(v) => {
                const clean = v.replace(/[^0-9.]/g, '');
                setPriceText(clean);
                const cents = parsePrice(clean);
                if (cents !== null) set({ priceCents: cents });
              }}
              hint={ok ? priceHint(price, terms) : null}
              error={ok ? null : priceHint(price, terms)}
            />
          </div>
          <div className="form-row" role="group" aria-label="Price presets">
            {PRICE_PRESETS.map((c) => (
              <button
                key={c}
                type="button"
                className={cx('chip', price === c && 'form-on')}
                aria-pressed={price === c}
                onClick={() => {
                  setPriceText(priceField(c));
                  set({ priceCents: c });
                }}
              >
                {c === 0 ? 'Free' : money(c)}
              </button>
            ))}
          </div>
        </>
      );
      break;
    }
    case 'Review and submit': {
      const lines = reviewLines({ ...form, thumbnail: !!thumb, icon: !!icon });
      panel = (
        <>
          <h2>Review and submit</h2>
          <p className="muted">We review every bot before it goes live.</p>
          <ul className="form-review">
            {STEPS.slice(0, 5).map((s, i) => (
              <li key={s}>
                <Icon name={valid(s) ? 'check' : 'alert'} size={16} />
                <span>{lines[i]}</span>
                <Button variant="ghost" onClick={() => go(s)} aria-label={`Edit ${s.toLowerCase()}`}>
                  Edit
                </Button>
              </li>
            ))}
          </ul>
          {draft.liveVersion && (
            <label className="form-field">
              <span>What's new in this update</span>
              <textarea
                rows={3}
                maxLength={500}
                value={draft.whatsNew}
                placeholder="Buyers see this when they update. Example: added a weekly summary and fixed the date format."
                onChange={(e) => set({ whatsNew: e.target.value })}
              />
            </label>
          )}
          <Checkbox label="The samples are real outputs from this bot, and it holds no passwords or keys." checked={ticked} onChange={setTicked} />
        </>
      );
      break;
    }
  }

  return (
    <div className="form" ref={formTop}>
      <header className="form-head">
        <Button variant="ghost" icon="collapse" onClick={() => back(editId !== null ? 'mine' : 'browse')}>
          Marketplace
        </Button>
        <div className="form-title">
          <h1>{editId !== null && draft.name ? `Edit ${draft.name}` : 'List your bot'}</h1>
          {draft.liveVersion && <p className="muted">{`v${draft.liveVersion} stays on sale while we review your changes. Buyers get the new files once approved.`}</p>}
        </div>
        <Button onClick={() => void save(false)} disabled={saving !== null || loading}>
          {saving === 'draft' ? 'Saving...' : saved ? 'Saved' : 'Save draft'}
        </Button>
      </header>
      {loading && <p className="muted">Loading your listing...</p>}
      <ErrorLine>{top}</ErrorLine>
      <section className="form-skill" aria-label="Complete listing from Claude">
        <div>
          <strong>Complete listing from Claude</strong>
          <p className="muted">Give Claude this skill and your bot's folder. It gathers every field, checks it and submits it for review.</p>
        </div>
        <span className="form-row">
          <Button icon="copy" onClick={copySkill}>
            Copy prompt
          </Button>
          <Button icon="download" onClick={() => void downloadSkill()}>
            Download skill
          </Button>
          <Button variant="ghost" icon="external" onClick={() => void api.openExternal(config.marketSubmit).catch(() => {})}>
            Or fill it in on the web
          </Button>
        </span>
      </section>
      <div className="form-body">
        <nav className="form-steps" aria-label="Steps">
          <ol>
            {STEPS.map((s) => (
              <li key={s}>
                <button type="button" aria-current={s === step ? 'step' : undefined} className={cx('form-step', s === step && 'form-step-on')} onClick={() => go(s)}>
                  <Icon name={valid(s) ? 'check' : 'minus'} size={14} />
                  {s}
                </button>
              </li>
            ))}
          </ol>
        </nav>
        <div className="form-panel">
          {panel}
          {nav}
        </div>
        <aside className="form-preview" aria-label="Buyers will see">
          <p className="eyebrow">Buyers will see</p>
          <div className="market-card form-card">
            <div className="market-cover">
              {card.image ? <img src={card.image} alt="" /> : <div className="market-doc" />}
              {card.chip && <span className="chip market-corner">{card.chip}</span>}
            </div>
            <div className="market-card-body">
              <span className="market-name">
                {icon ? <img className="market-icon" src={icon.data} alt="" width={24} height={24} /> : null}
                <strong>{card.name}</strong>
              </span>
              <span className="muted market-tagline">{card.tagline}</span>
              <span className="market-foot">{card.price}</span>
            </div>
          </div>
          <p className="muted">Your listing also gets its own page on the marketplace web site.</p>
        </aside>
      </div>
    </div>
  );
}
