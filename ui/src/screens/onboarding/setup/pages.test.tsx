import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Script } from '../../../shell/testBridge';
import { shell } from '../../../test/bridge';
import LinkedinPage from './LinkedinPage';
import { SetupPages } from './SetupPages';
import WebsitePage from './WebsitePage';

const flush = () => act(async () => {});
const ok = { value: { ok: true } };

const linkedin = (research: Script, extra: Record<string, Script> = {}) =>
  shell({
    user_profile_get: { value: { profile: { name: '', ownCompanies: [] } } },
    linkedin_status: { value: { connected: false, username: null } },
    user_profile_build_from_linkedin: research,
    user_profile_set: ok,
    linkedin_connect: ok,
    linkedin_import_now: ok,
    client_event_report: ok,
    ...extra,
  });

describe('LinkedIn page', () => {
  it('researches the name from a pasted address, shows what it found, and saves, connects and imports', async () => {
    const tb = linkedin({
      value: { ok: true, postsRead: 2, rolesFound: 1, hasAbout: true, profile: { name: 'Ada', ownCompanies: ['Acme'], ownProducts: ['Gizmo'], employers: ['Big Co'] } },
    });
    const next = vi.fn();
    render(<LinkedinPage next={next} />);
    await flush();
    fireEvent.change(screen.getByLabelText('LinkedIn user name'), { target: { value: 'https://www.linkedin.com/in/ada-l/?trk=x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Research my LinkedIn' }));
    await flush();
    expect(tb.callsOf('user_profile_build_from_linkedin')[0]!.args).toEqual({ username: 'ada-l' });
    expect(screen.getByText('Found you')).toBeTruthy();
    expect(screen.getByText('Yours: Acme, Gizmo')).toBeTruthy();
    expect(tb.callsOf('client_event_report')[0]!.args).toEqual({
      event: 'onboarding.linkedin',
      stage: 'linkedin',
      props: { ok: true, error: null, postsRead: 2, rolesFound: 1, hasAbout: true },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await flush();
    expect(tb.callsOf('user_profile_set')[0]!.args).toEqual({
      profile: { name: 'Ada', headline: '', ownProducts: ['Acme', 'Gizmo'], employers: ['Big Co'], usesTools: [], summary: '', source: 'linkedin' },
    });
    expect(tb.callsOf('linkedin_connect')[0]!.args).toEqual({ username: 'ada-l' });
    expect(tb.callsOf('linkedin_import_now')).toHaveLength(1);
    expect(next).toHaveBeenCalledExactlyOnceWith(true);
  });

  it('after a failed research offers the form and continues without connecting LinkedIn', async () => {
    const tb = linkedin({ value: { ok: false, error: 'rate_limited' } });
    render(<LinkedinPage next={() => {}} />);
    await flush();
    fireEvent.change(screen.getByLabelText('LinkedIn user name'), { target: { value: '@ada' } });
    fireEvent.submit(screen.getByLabelText('LinkedIn user name').closest('form')!);
    await flush();
    expect(screen.getByText('Our LinkedIn research is busy right now. Give it a minute and try again.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Type it in yourself instead' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Ada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue without it' }));
    await flush();
    expect((tb.callsOf('user_profile_set')[0]!.args as { profile: { source: string } }).profile.source).toBe('manual');
    expect(tb.callsOf('linkedin_connect')).toHaveLength(0);
  });

  it('refuses a company page', async () => {
    const tb = linkedin(ok);
    render(<LinkedinPage next={() => {}} />);
    await flush();
    fireEvent.change(screen.getByLabelText('LinkedIn user name'), { target: { value: 'linkedin.com/company/acme' } });
    expect(screen.getByText(/That is a company page/)).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Research my LinkedIn' }).disabled).toBe(true);
    expect(tb.callsOf('user_profile_build_from_linkedin')).toHaveLength(0);
  });
});

describe('web site page', () => {
  const site = { id: 's1', url: 'https://acme.test', host: 'acme.test', relationKind: null, lastScanAt: 1, pageCount: 0 };
  it.each([
    ['already_syncing', 'Norva is still reading a site. Try again once it finishes.'],
    ['boom', 'Could not change that just now. Try again in a moment.'],
  ])('a failed relation change (%s) restores the old choice', async (error, text) => {
    const tb = shell({
      website_status: { value: { sites: [site] } },
      website_change_relation: { value: { ok: false, error } },
      client_event_report: ok,
    });
    render(<WebsitePage next={() => {}} />);
    await flush();
    const employer = screen.getByRole('button', { name: /I work there/ });
    fireEvent.click(employer);
    await flush();
    expect(tb.callsOf('website_change_relation')[0]!.args).toEqual({ siteId: 's1', relationKind: 'employer' });
    expect(screen.getByText(text)).toBeTruthy();
    expect(employer.getAttribute('aria-pressed')).toBe('false');
  });

  it('a site whose last read found no pages says so, and "Try again" scans that site again', async () => {
    const tb = shell({
      website_status: { value: { sites: [{ ...site, relationKind: 'own', lastScanError: { error: 'no_pages', at: 1 } }] } },
      website_scan: ok,
      client_event_report: ok,
    });
    render(<WebsitePage next={() => {}} />);
    await flush();
    expect(screen.getByText(/We opened acme.test but found no pages we could read/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await flush();
    expect(tb.callsOf('website_scan')[0]!.args).toMatchObject({ siteId: 's1' });
    expect(screen.getByText('Reading acme.test: …')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Continue, keep reading in the background' })).toBeTruthy();
  });
});

describe('the step bar', () => {
  const ticked = () =>
    screen
      .getAllByRole('button')
      .filter((b) => b.closest('.setup-steps') && b.querySelector('svg'))
      .map((b) => b.textContent);

  it('ticks a page whose work was done, and never one that was skipped', async () => {
    linkedin(ok, { user_profile_get: { value: { profile: { name: 'Ada', ownCompanies: [] } } }, website_status: { value: { sites: [] } }, website_onboard: ok });
    render(<SetupPages start={1} done={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    await flush();
    screen.getByRole('heading', { name: 'Where do you work, or what do you run?' });
    expect(ticked()).toEqual([]);
    // Back to the page, and this time a profile is kept.
    fireEvent.click(screen.getByRole('button', { name: 'About you' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await flush();
    screen.getByRole('heading', { name: 'Where do you work, or what do you run?' });
    expect(ticked()).toEqual(['About you']);
  });
});
