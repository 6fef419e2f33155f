'use strict';
// The team service: the account and its session, teams and members, invites,
// the team brain, configuration pushes, share links and import codes. This
// server reaches no outside service, so there is no team service here and it
// never pretends there is one: no sign-in succeeds and no team, member,
// invite, share or push exists.
//
// It says so up front, in the data of a successful call rather than as a
// failed one: the native core drops a failed call's text for the account
// operations, and the interface would take that for a brain server that is
// down. A request is never read: an address, password, code or token sent
// with one goes nowhere and is kept nowhere, and no connection of any kind is
// opened (a `baseUrl` is never contacted). Nothing is written, installed or
// published.
//
// Later team-service areas that have no service to reach either answer with
// `refusal` from their own file here, beside this one.

// Free of the phrases the interface reacts to ("sign in", "not signed in",
// "unauthorized", "no session" and the like), which would send the user
// round a sign-in loop that cannot succeed here.
const TEAM_SERVICE_UNREACHABLE =
  "The Norva team service can't be reached from this computer, so accounts and teams are not available here.";

// The refusal, with the empty lists that the calling screen reads. A fresh
// object on every call.
function refusal(emptyLists = {}) {
  return { code: 'offline', error: TEAM_SERVICE_UNREACHABLE, ok: false, ...emptyLists };
}

// Operation -> the empty lists its screen reads; {} where it reads none.
const REFUSED = {
  // account
  team_start: {},
  team_verify_email: {},
  team_resend_code: {},
  team_login: {},
  team_signup: {},
  team_auth0_login: {},
  // teams and members
  teams_list: { teams: [], activeTeamId: null },
  team_create: {},
  team_rename: {},
  team_delete: {},
  team_leave: {},
  team_set_active: {},
  team_sync_mode_set: {},
  team_member_promote: {},
  team_member_remove: {},
  team_join_info: {},
  team_join_rotate: {},
  // invites
  team_invites_list: { invites: [] },
  team_invite_cancel: {},
  invite_create: {},
  invite_preview: {},
  invite_accept: {},
  invite_accept_by_id: {},
  invite_reject: {},
  invites_list: { invites: [] },
  // team brain
  team_brain_summary: {},
  team_brain_buckets: { buckets: [] },
  team_entity_candidates: { entities: [] },
  team_skill_candidates: { skills: [] },
  entity_team_shares: { shares: [] },
  entity_team_share_set: {},
  team_brain_share: {},
  team_brain_status: {},
  // configuration pushes, share links, import codes
  config_team_roster: { members: [] },
  config_pushes_list: { pushes: [] },
  config_push_sync: {},
  config_push_delete: {},
  config_item_sync: {},
  config_item_unsync: {},
  config_import_code: {},
  share_link_create: {},
};

function handlers() {
  const out = {
    // Nobody is signed in, and signing out of nothing succeeds.
    team_session: () => ({ me: null, signedIn: false, uid: null, user: null }),
    team_logout: () => ({ ok: true }),
  };
  for (const [op, emptyLists] of Object.entries(REFUSED)) {
    out[op] = () => refusal(structuredClone(emptyLists));
  }
  return out;
}

module.exports = { handlers, refusal, TEAM_SERVICE_UNREACHABLE };
