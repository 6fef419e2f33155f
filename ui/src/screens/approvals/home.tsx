import type { HomeScreenProps } from '../../frame/screens';
import { useChatApprovals } from '../../components/approvals/context';
import ApprovalsScreen from '.';

/** The bots home's "Approvals" screen, drawn from the home's own approvals poll. */
export default function HomeApprovals({ openBot }: HomeScreenProps) {
  const shared = useChatApprovals();
  return <ApprovalsScreen list={shared.list} reload={shared.reloadList} bots={shared.bots} openBot={(id) => openBot(id)} onRun={shared.follow} />;
}
