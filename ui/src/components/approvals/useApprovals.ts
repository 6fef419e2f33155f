import { botsCall } from '../../api/bots';
import { usePolled } from '../../api/latest';
import { readApprovalsList, type ApprovalsList } from '../../api/replies/approvals';
import { APPROVALS_POLL_MS } from '../../model/approvals';

const EMPTY: ApprovalsList = { items: [], sets: [] };

/**
 * What waits for the user, asked at once and every 4 s while `enabled`. A
 * failed call keeps the last list; with none yet the list reads as empty.
 */
export function useApprovals(enabled = true): { list: ApprovalsList | null; reload: () => void } {
  const polled = usePolled(async () => readApprovalsList(await botsCall('bots_approvals_list')), APPROVALS_POLL_MS, enabled);
  return { list: polled.data ?? (polled.error !== null ? EMPTY : null), reload: polled.refresh };
}
