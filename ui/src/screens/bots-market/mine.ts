import type { MyListing } from '../../api/replies/market';

// How a seller's listing reads in "My listings": its badge, its state line
// and which actions it offers.

export function badge(l: MyListing): string {
  if (l.status === 'live') {
    if (l.pendingUpdate === 'review') return 'Live, update in review';
    if (l.pendingUpdate === 'rejected') return 'Live, update needs changes';
    if (l.pendingUpdate) return 'Live, update not sent';
    return 'Live';
  }
  return { review: 'In review', rejected: 'Changes requested', unlisted: 'Unlisted', draft: 'Draft' }[l.status];
}

export type MainAction = 'view' | 'preview' | 'fix' | 'continue' | 'edit';

/** The row's buttons: the main ones in order, then "Unlist" or "Delete". */
export function rowActions(l: MyListing): { main: MainAction[]; remove: 'unlist' | 'delete' } {
  const main: MainAction[] = [];
  if (l.status === 'live' && l.url) main.push('view');
  if (l.status === 'review') main.push('preview');
  if (l.status === 'rejected') main.push('fix');
  else if (l.status === 'draft') main.push('continue');
  else main.push('edit');
  // A listing that is or was live, or has sales, has buyers who keep it: it is unlisted, never deleted.
  const wasLive = l.status === 'live' || l.status === 'unlisted' || l.pendingUpdate !== null;
  return { main, remove: wasLive || l.sales > 0 ? 'unlist' : 'delete' };
}

export function removeQuestion(l: MyListing, kind: 'unlist' | 'delete'): string {
  return kind === 'unlist'
    ? `Unlist ${l.name}? Buyers keep what they bought, new buyers can't find it.`
    : `Delete ${l.status === 'draft' && l.name === 'Untitled bot' ? 'this draft' : l.name}? This can't be undone.`;
}
