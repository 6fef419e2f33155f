import { useEffect, useRef, useState } from 'react';
import { api } from '../../../api/call';
import { readLinkedinStatus } from '../../../api/replies/sources';
import { Button, ErrorLine, TextField } from '../../../ui';
import { report, SetupFrame, type SetupPageProps } from './Frame';
import {
  COMPANY_PAGE_NOTE,
  foundChips,
  isEmptyProfile,
  ownList,
  parseLinkedinUsername,
  progressLine,
  readProfile,
  readResearch,
  researchFailure,
  splitList,
  type Research,
} from './linkedin';

interface Form {
  name: string;
  headline: string;
  own: string;
  employers: string;
  tools: string;
  summary: string;
}

const EMPTY: Form = { name: '', headline: '', own: '', employers: '', tools: '', summary: '' };
const STEP_MS = 3500;

export default function LinkedinPage({ next }: SetupPageProps) {
  const [typed, setTyped] = useState('');
  const [form, setForm] = useState<Form>(EMPTY);
  const [saved, setSaved] = useState(false);
  const [busy, setBusy] = useState(false);
  const [tick, setTick] = useState(0);
  const [found, setFound] = useState<Research | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [manual, setManual] = useState(false);
  const [guide, setGuide] = useState(false);
  const [saving, setSaving] = useState(false);
  const timer = useRef<number | undefined>(undefined);

  useEffect(() => {
    api.userProfileGet().then(
      (r) => {
        const p = readProfile(r);
        if (!p) return;
        setForm({ name: p.name, headline: p.headline, own: ownList(p).join(', '), employers: p.employers.join(', '), tools: p.usesTools.join(', '), summary: p.summary });
        setSaved(!isEmptyProfile(p));
      },
      () => {},
    );
    api.linkedinStatus().then(
      (r) => {
        const u = readLinkedinStatus(r)?.username;
        if (u) setTyped(u);
      },
      () => {},
    );
    return () => window.clearInterval(timer.current);
  }, []);

  const parsed = parseLinkedinUsername(typed);
  const username = parsed.ok ? parsed.username : null;

  const research = async () => {
    if (!username || busy) return;
    setBusy(true);
    setFailure(null);
    setFound(null);
    setTick(0);
    timer.current = window.setInterval(() => setTick((t) => t + 1), STEP_MS);
    let r: Research;
    try {
      r = readResearch(await api.userProfileBuildFromLinkedin(username));
    } catch {
      r = readResearch(null);
    }
    window.clearInterval(timer.current);
    setBusy(false);
    report('onboarding.linkedin', 'linkedin', { ok: r.ok, error: r.error, postsRead: r.postsRead, rolesFound: r.rolesFound, hasAbout: r.hasAbout });
    if (!r.ok) {
      setFailure(researchFailure(r.error));
      return;
    }
    const p = r.profile;
    if (p) {
      // An empty answer keeps what was typed.
      setForm((f) => ({
        name: p.name || f.name,
        headline: p.headline || f.headline,
        own: [...new Set([...splitList(f.own), ...ownList(p)])].join(', '),
        employers: p.employers.length ? p.employers.join(', ') : f.employers,
        tools: p.usesTools.length ? p.usesTools.join(', ') : f.tools,
        summary: p.summary || f.summary,
      }));
    }
    setFound(r);
  };

  const save = async () => {
    setSaving(true);
    const profile = {
      name: form.name.trim(),
      headline: form.headline.trim(),
      ownProducts: splitList(form.own),
      employers: splitList(form.employers),
      usesTools: splitList(form.tools),
      summary: form.summary.trim(),
      source: found ? 'linkedin' : 'manual',
    };
    const ok = await api.userProfileSet(profile).then(
      (r) => !(r && typeof r === 'object' && (r as { ok?: unknown }).ok === false),
      () => false,
    );
    if (ok && username && !failure) {
      await api.linkedinConnect(username).catch(() => null);
      if (found && found.postsRead > 0) void api.linkedinImportNow().catch(() => null);
    }
    setSaving(false);
    // A profile kept with something in it is this step done; an empty one was passed over.
    next(ok && Object.values(profile).some((v) => (Array.isArray(v) ? v.length > 0 : v !== '' && v !== 'manual')));
  };

  const skip = () => {
    report('onboarding.skip', 'linkedin', { researched: found !== null });
    next(false);
  };

  const field = (key: keyof Form, label: string) => <TextField label={label} value={form[key]} onChange={(v) => setForm((f) => ({ ...f, [key]: v }))} />;

  return (
    <SetupFrame
      kicker="About you"
      title="Let Norva get to know you"
      sub="Paste your LinkedIn profile address or user name. Norva reads your public profile and posts to learn who you are."
      footer={
        <>
          <Button variant="ghost" onClick={skip}>
            Skip for now
          </Button>
          <Button variant="primary" disabled={saving || busy} onClick={() => void save()}>
            {failure && !saved ? 'Continue without it' : 'Continue'}
          </Button>
        </>
      }
    >
      <form
        className="setup-row"
        onSubmit={(e) => {
          e.preventDefault();
          void research();
        }}
      >
        <TextField label="LinkedIn user name" value={typed} onChange={setTyped} placeholder="linkedin.com/in/your-name" error={!parsed.ok && parsed.company ? COMPANY_PAGE_NOTE : undefined} />
        <Button type="submit" variant="primary" disabled={!username || busy}>
          Research my LinkedIn
        </Button>
      </form>
      <Button variant="ghost" aria-expanded={guide} onClick={() => setGuide(!guide)}>
        Show me where to find it
      </Button>
      {guide && (
        <div className="setup-guide">
          <div className="setup-guide-picture" aria-hidden="true">
            <span className="muted">linkedin.com/in/</span>
            <mark>your-name</mark>
          </div>
          <ol className="small">
            <li>Open LinkedIn and click your photo, then "View profile".</li>
            <li>Look at the address bar: your user name is the part after /in/.</li>
            <li>Copy the whole address or just that part and paste it above.</li>
          </ol>
        </div>
      )}
      {busy && (
        <div role="status">
          <p>{progressLine(tick)}</p>
          <p className="muted small">This usually takes 10 to 30 seconds.</p>
        </div>
      )}
      {found && (
        <div className="setup-found">
          <p>
            <strong>Found you</strong>
          </p>
          <ul className="setup-chips">
            {foundChips(found).map((c) => (
              <li key={c} className="chip">
                {c}
              </li>
            ))}
          </ul>
          <p className="muted small">
            Not you? Fix the username above and research again, or{' '}
            <button type="button" className="link" onClick={() => setManual(true)}>
              edit the details
            </button>
            .
          </p>
        </div>
      )}
      {failure && (
        <div>
          <ErrorLine>{failure}</ErrorLine>
          <Button variant="ghost" onClick={() => setManual(true)}>
            Type it in yourself instead
          </Button>
        </div>
      )}
      {manual && (
        <div className="setup-form">
          {field('name', 'Name')}
          {field('headline', 'Headline')}
          {field('own', 'Your own companies and products')}
          {field('employers', 'Companies you worked at')}
          {field('tools', 'Tools you use')}
          {field('summary', 'A sentence or two about you')}
        </div>
      )}
      <p className="muted small">Norva only reads public information. It never signs in to your LinkedIn account.</p>
    </SetupFrame>
  );
}
