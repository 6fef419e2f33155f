import { useEffect, useMemo, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { readActiveTeamId, readReceivedInvites, readSession, readTeams, type ReceivedInvite, type Team } from '../../api/replies/team';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { readString, removeKey, STORAGE_KEYS } from '../../lib/storage';
import { chooseTeam } from './rules';

// The account and teams as the team screen and the Settings sections see
// them: the session, the teams and the one chosen, and the invites waiting.

export function useTeamState() {
  const sessionPoll = usePolled(() => api.teamSession().then(readSession, () => readSession(null)));
  const session = sessionPoll.data ?? null;
  const signedIn = session?.signedIn === true;
  const teamsPoll = usePolled(
    () => api.teamsList().then((r) => ({ teams: readTeams(r), activeId: readActiveTeamId(r) }), () => ({ teams: [] as Team[], activeId: null })),
    0,
    signedIn,
  );
  const invitesPoll = usePolled(() => api.invitesList().then(readReceivedInvites, (): ReceivedInvite[] => []), 0, signedIn);
  const teams = useMemo(() => (signedIn ? (teamsPoll.data?.teams ?? []) : []), [signedIn, teamsPoll.data]);
  const invites = signedIn ? (invitesPoll.data ?? []) : [];
  const [picked, setPicked] = useState<string | null>(null);
  const team = chooseTeam(teams, picked, teamsPoll.data?.activeId ?? null);

  // A team shown without being picked becomes the active one (errors do not matter).
  const shownId = team?.id ?? null;
  useEffect(() => {
    if (picked === null && shownId !== null) api.teamSetActive(shownId).catch(() => {});
  }, [picked, shownId]);

  // Once signed in, a code kept from before the sign-in goes to the invite dialog.
  useEffect(() => {
    if (!signedIn) return;
    const pending = readString(STORAGE_KEYS.pendingInvite);
    if (!pending) return;
    removeKey(STORAGE_KEYS.pendingInvite);
    raise(WINDOW_EVENTS.inviteCode, { code: pending });
  }, [signedIn]);

  const reloadTeams = teamsPoll.refresh;
  useWindowEvent(WINDOW_EVENTS.teamsChanged, () => reloadTeams());

  return {
    session,
    signedIn,
    loading: session === null || (signedIn && teamsPoll.data === undefined),
    teams,
    team,
    invites,
    choose: (id: string) => {
      setPicked(id);
      api.teamSetActive(id).catch(() => {});
    },
    /** After leaving or deleting: another team is chosen. */
    forget: () => setPicked(null),
    reloadTeams,
    reloadInvites: invitesPoll.refresh,
    reloadSession: sessionPoll.refresh,
  };
}
